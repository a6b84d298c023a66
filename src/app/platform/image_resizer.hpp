#pragma once

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <functional>
#include <optional>

#include "app/core/prepared_attachment_image.hpp"

class QString;

namespace brivel::app {

/// Fits an image for sending: decoded (an orientation tag applied), scaled so its longer side
/// is at most 2000 pixels, and encoded as JPEG at the best of the qualities 0.85, 0.75, 0.65
/// and 0.55 whose base64 form stays within 4,718,592 characters. Transparent pixels are laid
/// over white. Stateless; any thread. Failures throw ImageResizerError.
class ImageResizer final {
 public:
  static constexpr double maxPixelDimension = 2000;
  static constexpr std::size_t maxBase64Bytes = 4'718'592;
  /// Files and pasted data past this size are refused before they are read.
  static constexpr std::size_t maxInputBytes = 64u << 20;

  /// Encodes `image` at `quality` (0 to 1); none when the encoder fails.
  using Encoder = std::function<std::optional<QByteArray>(const QImage& image, double quality)>;

  ImageResizer() = delete;

  /// The file at `path`: decodeFailed when it is missing, unreadable or no image;
  /// fileTooLarge past maxInputBytes.
  [[nodiscard]] static ImageResizerOutput prepare(const QString& path);
  /// Encoded image bytes of any format Qt reads, or HEIC and HEIF.
  [[nodiscard]] static ImageResizerOutput prepareData(const QByteArray& bytes);
  /// A decoded image; `encoder` replaces the JPEG encoder in tests.
  [[nodiscard]] static ImageResizerOutput prepare(const QImage& image,
                                                  const Encoder& encoder = encodeJPEG);

  [[nodiscard]] static std::optional<QByteArray> encodeJPEG(const QImage& image, double quality);
  /// Encoded bytes decoded with their orientation tag applied; none when they are no image
  /// Qt or libheif reads, or one past Qt's allocation limit.
  [[nodiscard]] static std::optional<QImage> decode(const QByteArray& bytes);
};

}  // namespace brivel::app
