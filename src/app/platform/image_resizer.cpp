#include "app/platform/image_resizer.hpp"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/image_resizer_error.hpp"

namespace brivel::app {
namespace {

constexpr double kInitialQuality = 0.85;
constexpr double kMinQuality = 0.5;
constexpr double kQualityStep = 0.1;

QImage read(QImageReader& reader) {
  // An orientation tag turns the pixels as a viewer would show them. Qt's allocation limit
  // refuses an image that claims an enormous size instead of taking the memory.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
    throw ImageResizerError::decodeFailed();
  }
  return image;
}

runtime::PixelSize pixelSize(const QImage& image) {
  return {static_cast<double>(image.width()), static_cast<double>(image.height())};
}

QImage fitted(const QImage& image) {
  const double longer = std::max(image.width(), image.height());
  if (longer <= ImageResizer::maxPixelDimension) return image;
  const double factor = ImageResizer::maxPixelDimension / longer;
  const int width = std::max(1, static_cast<int>(std::lround(image.width() * factor)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height() * factor)));
  // One factor for both axes; Qt's smooth scaling averages the covered source pixels.
  QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) throw ImageResizerError::encodeFailed();
  return scaled;
}

}  // namespace

ImageResizerOutput ImageResizer::prepare(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) throw ImageResizerError::decodeFailed();
  if (static_cast<std::size_t>(info.size()) > maxInputBytes) throw ImageResizerError::fileTooLarge();
  QImageReader reader(path);
  return prepare(read(reader));
}

ImageResizerOutput ImageResizer::prepareData(const QByteArray& bytes) {
  if (static_cast<std::size_t>(bytes.size()) > maxInputBytes) throw ImageResizerError::fileTooLarge();
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) throw ImageResizerError::decodeFailed();
  QImageReader reader(&buffer);
  return prepare(read(reader));
}

ImageResizerOutput ImageResizer::prepare(const QImage& image, const Encoder& encoder) {
  if (image.isNull()) throw ImageResizerError::decodeFailed();
  const QImage scaled = fitted(image);
  // 0.85, 0.75, 0.65, 0.55: the floor sits an epsilon under 0.5 so the steps' rounding
  // cannot end the ladder early.
  for (double quality = kInitialQuality;
       quality >= kMinQuality - std::numeric_limits<double>::epsilon(); quality -= kQualityStep) {
    const auto encoded = encoder(scaled, quality);
    if (!encoded) throw ImageResizerError::encodeFailed();
    const auto estimate = static_cast<std::size_t>(encoded->size()) * 4 / 3;
    if (estimate > maxBase64Bytes) continue;
    ImageResizerOutput output;
    output.data.assign(encoded->begin(), encoded->end());
    output.originalPixelSize = pixelSize(image);
    output.resizedPixelSize = pixelSize(scaled);
    return output;
  }
  throw ImageResizerError::payloadTooLarge();
}

std::optional<QByteArray> ImageResizer::encodeJPEG(const QImage& image, double quality) {
  QImage opaque = image;
  if (image.hasAlphaChannel()) {
    opaque = QImage(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
  }
  QByteArray encoded;
  QBuffer output(&encoded);
  if (!output.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&output, "jpeg");
  writer.setQuality(static_cast<int>(std::lround(quality * 100)));
  if (!writer.write(opaque)) return std::nullopt;
  return encoded;
}

}  // namespace brivel::app
