#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::agent {

/// Decodes, scales and encodes images for the read tool. The engine carries no image library;
/// the app supplies an implementation over its GUI toolkit. Implementations must be safe to
/// call from several threads at once.
class ImageCodec {
 public:
  /// The encodings a scaled image can be sent in.
  enum class Encoding { png, jpeg };

  /// An image's size in pixels.
  struct Size {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const Size&) const = default;
  };

  virtual ~ImageCodec() = default;

  /// The pixel size of the encoded image `bytes`, or none when they do not decode.
  [[nodiscard]] virtual std::optional<Size> measure(std::string_view bytes) const = 0;
  /// Whether `bytes`, by their content and whatever their file is called, are in a format an
  /// image block cannot carry (HEIC and HEIF), so they are re-encoded even within the limit.
  [[nodiscard]] virtual bool needsReencoding(std::string_view bytes) const = 0;
  /// `bytes` decoded, drawn at `size` and encoded as `encoding` (JPEG at `jpegQuality`, 0 to
  /// 1); none when any step fails.
  [[nodiscard]] virtual std::optional<std::string> scale(std::string_view bytes, Size size,
                                                         Encoding encoding,
                                                         double jpegQuality) const = 0;

 protected:
  ImageCodec() = default;
  ImageCodec(const ImageCodec&) = default;
  ImageCodec& operator=(const ImageCodec&) = default;
};

}  // namespace brivel::agent
