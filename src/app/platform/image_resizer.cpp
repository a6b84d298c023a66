#include "app/platform/image_resizer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "app/core/image_resizer_error.hpp"
#include "app/platform/heif_decoder.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::app {
namespace {

constexpr double kInitialQuality = 0.85;
constexpr double kMinQuality = 0.5;
constexpr double kQualityStep = 0.1;

runtime::PixelSize pixelSize(QSize size) {
  return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

QSize fittedSize(QSize size) {
  const double longer = std::max(size.width(), size.height());
  if (longer <= ImageResizer::maxPixelDimension) return size;
  const double factor = ImageResizer::maxPixelDimension / longer;
  return {std::max(1, static_cast<int>(std::lround(size.width() * factor))),
          std::max(1, static_cast<int>(std::lround(size.height() * factor)))};
}

/// A decoded image and the size it has before any fitting, as a viewer would show it.
struct Decoded {
  QImage image;
  runtime::PixelSize original;
};

std::optional<Decoded> read(QImageReader& reader) {
  // An orientation tag turns the pixels as a viewer would show them. Qt's allocation limit
  // refuses an image that claims an enormous size instead of taking the memory.
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (stored.isValid() && fittedSize(stored) != stored) {
    // Decoding straight at the fitted size lets a JPEG skip most of its pixels: a 24-megapixel
    // photo never exists whole in memory.
    reader.setScaledSize(fittedSize(stored));
  }
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  if (!stored.isValid()) return Decoded{image, pixelSize(image.size())};
  const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
  return Decoded{image, pixelSize(turned ? stored.transposed() : stored)};
}

// Qt reads no HEIF: those bytes go to libheif whole, and are fitted once decoded.
std::optional<Decoded> readHeif(const QByteArray& bytes) {
  auto image = HeifDecoder::decode(bytes);
  if (!image) return std::nullopt;
  const auto original = pixelSize(image->size());
  return Decoded{std::move(*image), original};
}

// Encoded bytes of any format Qt or libheif reads.
std::optional<Decoded> readData(const QByteArray& bytes) {
  if (HeifDecoder::isHeif(bytes)) return readHeif(bytes);
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  return read(reader);
}

QImage fitted(const QImage& image) {
  const QSize size = fittedSize(image.size());
  if (size == image.size()) return image;
  // One factor for both axes; Qt's smooth scaling averages the covered source pixels.
  QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.isNull()) throw ImageResizerError::encodeFailed();
  return scaled;
}

/// Fits and encodes `image`, whose size before any fitting was `original`.
ImageResizerOutput fitAndEncode(const QImage& image, runtime::PixelSize original,
                                const ImageResizer::Encoder& encoder) {
  if (image.isNull()) throw ImageResizerError::decodeFailed();
  const QImage scaled = fitted(image);
  // 0.85, 0.75, 0.65, 0.55: the floor sits an epsilon under 0.5 so the steps' rounding
  // cannot end the ladder early.
  for (double quality = kInitialQuality;
       quality >= kMinQuality - std::numeric_limits<double>::epsilon(); quality -= kQualityStep) {
    const auto encoded = encoder(scaled, quality);
    if (!encoded) throw ImageResizerError::encodeFailed();
    const auto estimate = static_cast<std::size_t>(encoded->size()) * 4 / 3;
    if (estimate > ImageResizer::maxBase64Bytes) continue;
    ImageResizerOutput output;
    output.data.assign(encoded->begin(), encoded->end());
    output.originalPixelSize = original;
    output.resizedPixelSize = pixelSize(scaled.size());
    return output;
  }
  throw ImageResizerError::payloadTooLarge();
}

}  // namespace

ImageResizerOutput ImageResizer::prepare(const QString& path) {
  // The file is opened first and judged by its descriptor: a look by path and then an open by
  // path would let another process swap in a pipe, which blocks the intake's queue, or a file
  // far past the cap, which would be read whole. The user picked the path, so a link is
  // followed, as opening it anywhere else would.
  const platform::FileDescriptor file(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.isOpen()) throw ImageResizerError::decodeFailed();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw ImageResizerError::decodeFailed();
  }
  if (static_cast<std::size_t>(status.st_size) > maxInputBytes) {
    throw ImageResizerError::fileTooLarge();
  }
  std::string bytes;
  try {
    // The file may grow after the look: the read stops past the cap, which tells.
    bytes = platform::readAll(file.get(), maxInputBytes);
  } catch (const std::system_error& error) {
    if (error.code().value() == EFBIG) throw ImageResizerError::fileTooLarge();
    throw ImageResizerError::decodeFailed();
  }
  return prepareData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

ImageResizerOutput ImageResizer::prepareData(const QByteArray& bytes) {
  if (static_cast<std::size_t>(bytes.size()) > maxInputBytes) throw ImageResizerError::fileTooLarge();
  const auto decoded = readData(bytes);
  if (!decoded) throw ImageResizerError::decodeFailed();
  return fitAndEncode(decoded->image, decoded->original, encodeJPEG);
}

std::optional<QImage> ImageResizer::decode(const QByteArray& bytes) {
  auto decoded = readData(bytes);
  if (!decoded) return std::nullopt;
  return std::move(decoded->image);
}

ImageResizerOutput ImageResizer::prepare(const QImage& image, const Encoder& encoder) {
  return fitAndEncode(image, pixelSize(image.size()), encoder);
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
