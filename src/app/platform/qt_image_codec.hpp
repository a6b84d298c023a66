#pragma once

#include "agent/tools/image_codec.hpp"

namespace brivel::app {

/// The read tool's images over Qt: decoded by Qt's image readers (PNG, JPEG, GIF, BMP, icons;
/// WebP and SVG where their plugins are installed), or by libheif for HEIC and HEIF, which are
/// told by their content and always re-encoded; scaled smoothly, encoded as PNG or JPEG.
/// A JPEG has no transparency, so transparent pixels are laid over white first. Decoding is
/// bounded by Qt's allocation limit, so a file that claims an enormous size fails instead of
/// taking the memory. Stateless and safe to call from several threads at once.
class QtImageCodec final : public agent::ImageCodec {
 public:
  [[nodiscard]] std::optional<Size> measure(std::string_view bytes) const override;
  [[nodiscard]] bool needsReencoding(std::string_view bytes) const override;
  [[nodiscard]] std::optional<std::string> scale(std::string_view bytes, Size size,
                                                 Encoding encoding,
                                                 double jpegQuality) const override;
};

}  // namespace brivel::app
