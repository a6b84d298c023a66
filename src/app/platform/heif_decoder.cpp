#include "app/platform/heif_decoder.hpp"

#include <libheif/heif.h>

#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace brivel::app {
namespace {

// libheif asks for at least this much of a file to tell its type.
constexpr int kTypeCheckBytes = 12;
constexpr int kBytesPerPixel = 4;

struct ContextDeleter {
  void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const noexcept {
    heif_decoding_options_free(options);
  }
};

bool fitsAllocationLimit(int width, int height) {
  const auto limitBytes = static_cast<std::int64_t>(QImageReader::allocationLimit()) << 20;
  const auto bytes = static_cast<std::int64_t>(width) * height * kBytesPerPixel;
  return limitBytes <= 0 || bytes <= limitBytes;
}

}  // namespace

bool HeifDecoder::isHeif(const QByteArray& bytes) {
  if (bytes.size() < kTypeCheckBytes) return false;
  const auto length = static_cast<int>(std::min<qsizetype>(bytes.size(), INT_MAX));
  // A HEIF container libheif cannot decode here (an AVIF without its codec) is left to Qt.
  return heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length) ==
         heif_filetype_yes_supported;
}

std::optional<QImage> HeifDecoder::decode(const QByteArray& bytes) {
  const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) return std::nullopt;
  // The bytes outlive the context, so libheif reads them in place.
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                 static_cast<std::size_t>(bytes.size()), nullptr)
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
    return std::nullopt;
  }
  const std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
  // The size the file claims, turned as it is shown, is checked before anything is decoded.
  const int claimedWidth = heif_image_handle_get_width(handle.get());
  const int claimedHeight = heif_image_handle_get_height(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0 ||
      !fitsAllocationLimit(claimedWidth, claimedHeight)) {
    return std::nullopt;
  }

  // Transformations stay on, as by default; deeper colour comes down to 8 bits per channel.
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  if (!options) return std::nullopt;
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        options.get())
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  const std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (pixels == nullptr || width <= 0 || height <= 0 || !fitsAllocationLimit(width, height)) {
    return std::nullopt;
  }
  const bool isPremultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  QImage decoded(width, height,
                 isPremultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (decoded.isNull()) return std::nullopt;
  const auto rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;
  for (int y = 0; y < height; ++y) {
    std::memcpy(decoded.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
  }
  if (!heif_image_handle_has_alpha_channel(handle.get())) {
    return decoded.convertToFormat(QImage::Format_RGB32);
  }
  return decoded;
}

}  // namespace brivel::app
