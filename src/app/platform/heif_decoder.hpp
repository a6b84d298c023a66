#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace brivel::app {

/// HEIC and HEIF images, which Qt's own readers do not take, decoded through libheif: the
/// primary image with its rotation, mirroring and crop applied, as a viewer shows it.
/// Stateless; any thread.
class HeifDecoder final {
 public:
  HeifDecoder() = delete;

  /// Whether `bytes` begin as a HEIF file does, whatever the file is called.
  [[nodiscard]] static bool isHeif(const QByteArray& bytes);
  /// The primary image; none when libheif cannot decode it, or when its pixels would take more
  /// memory than Qt's allocation limit lets any decoded image take.
  [[nodiscard]] static std::optional<QImage> decode(const QByteArray& bytes);
};

}  // namespace brivel::app
