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
  // The reader reads the shared buffer in place; it is not copied.
  const auto raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                           static_cast<qsizetype>(bytes->size()));
  QBuffer buffer;
  buffer.setData(raw);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The stored size, before the orientation is applied.
  const QSize source = reader.size();
  if (!source.isValid() || source.isEmpty()) return std::nullopt;
  if (static_cast<int64_t>(source.width()) * source.height() > kMaxSourcePixels) {
    return std::nullopt;
  }
  QSize target = source;
  if (std::max(source.width(), source.height()) > request.maxPixelSize) {
    target = scaledToLongest(source, request.maxPixelSize);
    reader.setScaledSize(target);
  }
  // The kept pixels get their pages first and the reader decodes into them where it can: a
  // JPEG, scaled while it is decoded, and an opaque image at its own size come out as RGB32,
  // whose bytes already are premultiplied ARGB with full alpha. Any other result (alpha, grey,
  // a palette, a PNG scaled after its decode, a turned orientation) is Qt's own image, converted
  // and copied over once.
  auto pixels = std::make_shared<MediaPixels>();
  pixels->data = platform::PageBuffer(byteCount(target));
  QImage image(pixels->data.data(), target.width(), target.height(), bytesPerLine(target),
               QImage::Format_RGB32);
  if (!reader.read(&image)) return std::nullopt;
  if (image.constBits() != pixels->data.data() || image.format() != QImage::Format_RGB32) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    if (image.size() != target) pixels->data = platform::PageBuffer(byteCount(image.size()));
    for (int y = 0; y < image.height(); ++y) {
      std::memcpy(pixels->data.data() + y * bytesPerLine(image.size()), image.constScanLine(y),
                  bytesPerLine(image.size()));
    }
  }
  pixels->width = image.width();
  pixels->height = image.height();
  pixels->bytesPerLine = bytesPerLine(image.size());

  ChatMediaDisplayAsset asset;
  asset.id = assetID(bytes, mediaType, request, image.width(), image.height());
  asset.pixelSize = {static_cast<double>(image.width()), static_cast<double>(image.height())};
  asset.pointSize = {static_cast<double>(source.width()), static_cast<double>(source.height())};
  asset.mediaType = mediaType;
  asset.image = std::move(pixels);
  return asset;
}

}  // namespace brivel::chat
