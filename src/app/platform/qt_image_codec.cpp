/*
 * Measures and rescales encoded images held in memory. Both go through one decode, which hands
 * HEIF to libheif and other bytes to Qt's readers, so the measured size is that of the very pixels
 * scaling starts from. Nothing is kept between calls: each decodes the bytes anew, and a failure
 * gives an empty result.
 */
#include "app/platform/qt_image_codec.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/platform/heif_decoder.hpp"

namespace brivel::app {

namespace {

// A view of the caller's bytes: nothing is copied before a reader needs it.
QByteArray viewOf(std::string_view bytes) {
  // The array borrows the bytes, so it must not outlive them.
  return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QImage> decode(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const QByteArray data = viewOf(bytes);
  // Qt reads no HEIF; the content tells it, as for attachments, whatever the file is called.
  if (HeifDecoder::isHeif(data)) return HeifDecoder::decode(data);
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  // An orientation tag turns the pixels as a viewer would show them.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

std::optional<agent::ImageCodec::Size> QtImageCodec::measure(std::string_view bytes) const {
  // Decoded in full so that rotation counts: a photo stored as 4000 by 3000 with a quarter-turn
  // tag measures 3000 by 4000.
  const auto image = decode(bytes);
  if (!image || image->width() <= 0 || image->height() <= 0) return std::nullopt;
  return Size{image->width(), image->height()};
}

bool QtImageCodec::needsReencoding(std::string_view bytes) const {
  return HeifDecoder::isHeif(viewOf(bytes));
}

std::optional<std::string> QtImageCodec::scale(std::string_view bytes, Size size,
                                               Encoding encoding, double jpegQuality) const {
  // Checked before the casts to int below, which could not hold a larger value.
  if (size.width <= 0 || size.height <= 0 || size.width > std::numeric_limits<int>::max() ||
      size.height > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  const auto image = decode(bytes);
  if (!image) return std::nullopt;
  QImage scaled = image->scaled(static_cast<int>(size.width), static_cast<int>(size.height),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) return std::nullopt;
  // JPEG stores no alpha, so transparent pixels are laid over white; PNG keeps them.
  if (encoding == Encoding::jpeg && scaled.hasAlphaChannel()) {
    QImage opaque(scaled.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, scaled);
    // The painter must let go of the image before it is moved from.
    painter.end();
    scaled = std::move(opaque);
  }
  QByteArray encoded;
  QBuffer output(&encoded);
  if (!output.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&output, encoding == Encoding::png ? "png" : "jpeg");
  if (encoding == Encoding::jpeg) {
    // Clamped, then put on Qt's scale of 0 to 100: 0.85 gives 85, 1.7 gives 100.
    writer.setQuality(static_cast<int>(std::lround(std::clamp(jpegQuality, 0.0, 1.0) * 100)));
  }
  if (!writer.write(scaled)) return std::nullopt;
  return encoded.toStdString();
}

}  // namespace brivel::app
