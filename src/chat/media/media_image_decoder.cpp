#include "chat/media/media_image_decoder.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/media/media_pixels.hpp"
#include "platform/page_buffer.hpp"

namespace brivel::chat {
namespace {

// Premultiplied ARGB32, as the pixels are kept.
constexpr std::size_t kBytesPerPixel = 4;

// The size whose longest side is `longest`, same aspect, each side at least one pixel.
QSize scaledToLongest(QSize size, int64_t longest) {
  const double factor =
      static_cast<double>(longest) / static_cast<double>(std::max(size.width(), size.height()));
  return {std::max(1, static_cast<int>(std::lround(size.width() * factor))),
          std::max(1, static_cast<int>(std::lround(size.height() * factor)))};
}

// Rows are kept without padding.
std::size_t bytesPerLine(QSize size) {
  return static_cast<std::size_t>(size.width()) * kBytesPerPixel;
}

std::size_t byteCount(QSize size) {
  return bytesPerLine(size) * static_cast<std::size_t>(size.height());
}

// The reader's image in pages of their own, which it decodes into where it can: a JPEG, scaled
// while it is decoded, and an opaque image at its own size come out as RGB32, whose bytes
// already are premultiplied ARGB with full alpha. Any other result (alpha, grey, a palette, a
// PNG scaled after its decode, a turned orientation) is Qt's own image, converted and copied
// over once.
std::shared_ptr<MediaPixels> readPixels(QImageReader& reader, QSize target) {
  auto pixels = std::make_shared<MediaPixels>();
  pixels->data = platform::PageBuffer(byteCount(target));
  QImage image(pixels->data.data(), target.width(), target.height(),
               static_cast<qsizetype>(bytesPerLine(target)), QImage::Format_RGB32);
  if (!reader.read(&image)) return nullptr;
  if (image.constBits() != pixels->data.data() || image.format() != QImage::Format_RGB32) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    // Converted where it was read, the pixels are in place already.
    if (image.constBits() != pixels->data.data()) {
      if (image.size() != target) pixels->data = platform::PageBuffer(byteCount(image.size()));
      const auto rowBytes = bytesPerLine(image.size());
      for (int y = 0; y < image.height(); ++y) {
        std::memcpy(pixels->data.data() + static_cast<std::size_t>(y) * rowBytes,
                    image.constScanLine(y), rowBytes);
      }
    }
  }
  pixels->width = image.width();
  pixels->height = image.height();
  pixels->bytesPerLine = bytesPerLine(image.size());
  return pixels;
}

struct ReadImage {
  QSize shown;  // the full image's size once its orientation is applied
  std::shared_ptr<MediaPixels> pixels;
};

// Everything the read allocates besides the kept pixels (the reader, its decoder's state, Qt's
// own image) is freed on return, before the caller allocates the rest of what the cache keeps:
// allocated after them, a block kept for as long as its image is shown would sit above their
// space, and the next decode would have to take new space past it.
std::optional<ReadImage> readImage(const std::vector<uint8_t>& bytes, int64_t maxPixelSize) {
  // The reader reads the shared buffer in place; it is not copied.
  const auto raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(raw);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize source = reader.size();
  if (!source.isValid() || source.isEmpty()) return std::nullopt;
  if (static_cast<int64_t>(source.width()) * source.height() >
      MediaImageDecoder::kMaxSourcePixels) {
    return std::nullopt;
  }
  QSize target = source;
  if (std::max(source.width(), source.height()) > maxPixelSize) {
    target = scaledToLongest(source, maxPixelSize);
    reader.setScaledSize(target);
  }
  // The reader's size is the stored one; a quarter turn the metadata asks for swaps it, as it
  // does the pixels read.
  const bool isTurned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  auto pixels = readPixels(reader, target);
  if (!pixels) return std::nullopt;
  return ReadImage{isTurned ? source.transposed() : source, std::move(pixels)};
}

}  // namespace

std::string MediaImageDecoder::assetID(const ChatMediaResource::Bytes& bytes,
                                       const std::optional<std::string>& mediaType,
                                       ChatMediaDisplayRequest request, int width, int height) {
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto hash = static_cast<int64_t>(std::hash<std::string_view>{}(view));
  return "image-bytes-" + std::to_string(hash) + "-" + std::to_string(bytes->size()) + "-" +
         mediaType.value_or("unknown") + "-" + std::to_string(request.maxPixelSize) + "-" +
         std::to_string(width) + "x" + std::to_string(height);
}

std::optional<ChatMediaDisplayAsset> MediaImageDecoder::decode(
    const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& mediaType,
    ChatMediaDisplayRequest request) {
  if (!bytes || bytes->empty()) return std::nullopt;
  const auto image = readImage(*bytes, request.maxPixelSize);
  if (!image) return std::nullopt;
  const auto& pixels = *image->pixels;

  ChatMediaDisplayAsset asset;
  asset.id = assetID(bytes, mediaType, request, pixels.width, pixels.height);
  asset.pixelSize = {static_cast<double>(pixels.width), static_cast<double>(pixels.height)};
  asset.pointSize = {static_cast<double>(image->shown.width()),
                     static_cast<double>(image->shown.height())};
  asset.mediaType = mediaType;
  asset.image = image->pixels;
  return asset;
}

}  // namespace brivel::chat
