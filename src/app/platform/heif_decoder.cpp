#include "app/platform/heif_decoder.hpp"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app_runtime/sessions/app_logger.hpp"
#include "platform/dynamic_library.hpp"

namespace brivel::app {
namespace {

// libheif, with the codecs it maps (x265, de265, aom, dav1d), takes some 2 MB of every process
// that loads it and lengthens its start, and most sessions never see a HEIF image: it is loaded
// when the first file that may be one comes. From where the build found it first (a directory
// the loader may not search, as Homebrew's), else wherever the loader finds it.
constexpr const char* kLibraryPath = BRIVEL_LIBHEIF_DIRECTORY "/" BRIVEL_LIBHEIF_FILE;
constexpr const char* kLibraryFile = BRIVEL_LIBHEIF_FILE;

// libheif asks for at least this much of a file to tell its type.
constexpr int kTypeCheckBytes = 12;
constexpr int kBytesPerPixel = 4;

// The functions of libheif this decoder calls, bound once; the library stays loaded for the
// process's life.
struct LibHeif {
  decltype(&heif_check_filetype) checkFiletype = nullptr;
  decltype(&heif_context_alloc) contextAlloc = nullptr;
  decltype(&heif_context_free) contextFree = nullptr;
  decltype(&heif_context_read_from_memory_without_copy) readFromMemoryWithoutCopy = nullptr;
  decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
  decltype(&heif_image_handle_release) handleRelease = nullptr;
  decltype(&heif_image_handle_get_width) handleWidth = nullptr;
  decltype(&heif_image_handle_get_height) handleHeight = nullptr;
  decltype(&heif_image_handle_is_premultiplied_alpha) handleIsPremultipliedAlpha = nullptr;
  decltype(&heif_image_handle_has_alpha_channel) handleHasAlphaChannel = nullptr;
  decltype(&heif_decoding_options_alloc) optionsAlloc = nullptr;
  decltype(&heif_decoding_options_free) optionsFree = nullptr;
  decltype(&heif_decode_image) decodeImage = nullptr;
  decltype(&heif_image_release) imageRelease = nullptr;
  decltype(&heif_image_get_width) imageWidth = nullptr;
  decltype(&heif_image_get_height) imageHeight = nullptr;
  decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;

  // None when the library or one of its functions is missing: HEIF files are then left to Qt,
  // which reads none of them.
  static const LibHeif* get() {
    static const std::optional<LibHeif> library = load();
    return library ? &*library : nullptr;
  }

 private:
  static std::optional<LibHeif> load() {
    void* handle = platform::DynamicLibrary::open(kLibraryPath, kLibraryFile);
    if (handle == nullptr) {
      runtime::AppLogger::warning("images",
                                  std::string("HEIF images cannot be read: ") + ::dlerror());
      return std::nullopt;
    }
    const auto bind = [handle](const char* name, auto& function) {
      return platform::DynamicLibrary::bind(handle, name, function);
    };
    LibHeif library;
    const bool isComplete =
        bind("heif_check_filetype", library.checkFiletype) &&
        bind("heif_context_alloc", library.contextAlloc) &&
        bind("heif_context_free", library.contextFree) &&
        bind("heif_context_read_from_memory_without_copy", library.readFromMemoryWithoutCopy) &&
        bind("heif_context_get_primary_image_handle", library.primaryImageHandle) &&
        bind("heif_image_handle_release", library.handleRelease) &&
        bind("heif_image_handle_get_width", library.handleWidth) &&
        bind("heif_image_handle_get_height", library.handleHeight) &&
        bind("heif_image_handle_is_premultiplied_alpha", library.handleIsPremultipliedAlpha) &&
        bind("heif_image_handle_has_alpha_channel", library.handleHasAlphaChannel) &&
        bind("heif_decoding_options_alloc", library.optionsAlloc) &&
        bind("heif_decoding_options_free", library.optionsFree) &&
        bind("heif_decode_image", library.decodeImage) &&
        bind("heif_image_release", library.imageRelease) &&
        bind("heif_image_get_width", library.imageWidth) &&
        bind("heif_image_get_height", library.imageHeight) &&
        bind("heif_image_get_plane_readonly", library.planeReadonly);
    if (!isComplete) {
      ::dlclose(handle);
      return std::nullopt;
    }
    return library;
  }
};

// Every HEIF file (ISO base media) begins with its file type box: a size, then "ftyp".
bool hasFileTypeBox(const QByteArray& bytes) {
  return bytes.size() >= kTypeCheckBytes && std::memcmp(bytes.constData() + 4, "ftyp", 4) == 0;
}

bool fitsAllocationLimit(int width, int height) {
  const auto limitBytes = static_cast<std::int64_t>(QImageReader::allocationLimit()) << 20;
  const auto bytes = static_cast<std::int64_t>(width) * height * kBytesPerPixel;
  return limitBytes <= 0 || bytes <= limitBytes;
}

}  // namespace

bool HeifDecoder::isHeif(const QByteArray& bytes) {
  if (!hasFileTypeBox(bytes)) return false;
  const auto* heif = LibHeif::get();
  if (heif == nullptr) return false;
  const auto length = static_cast<int>(std::min<qsizetype>(bytes.size(), INT_MAX));
  // A HEIF container libheif cannot decode here (an AVIF without its codec) is left to Qt.
  return heif->checkFiletype(reinterpret_cast<const std::uint8_t*>(bytes.constData()), length) ==
         heif_filetype_yes_supported;
}

std::optional<QImage> HeifDecoder::decode(const QByteArray& bytes) {
  const auto* heif = LibHeif::get();
  if (heif == nullptr) return std::nullopt;
  const std::unique_ptr<heif_context, decltype(heif->contextFree)> context(heif->contextAlloc(),
                                                                           heif->contextFree);
  if (!context) return std::nullopt;
  // The bytes outlive the context, so libheif reads them in place.
  if (heif->readFromMemoryWithoutCopy(context.get(), bytes.constData(),
                                      static_cast<std::size_t>(bytes.size()), nullptr)
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif->primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok) {
    return std::nullopt;
  }
  const std::unique_ptr<heif_image_handle, decltype(heif->handleRelease)> handle(
      rawHandle, heif->handleRelease);
  // The size the file claims, turned as it is shown, is checked before anything is decoded.
  const int claimedWidth = heif->handleWidth(handle.get());
  const int claimedHeight = heif->handleHeight(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0 ||
      !fitsAllocationLimit(claimedWidth, claimedHeight)) {
    return std::nullopt;
  }

  // Transformations stay on, as by default; deeper colour comes down to 8 bits per channel.
  const std::unique_ptr<heif_decoding_options, decltype(heif->optionsFree)> options(
      heif->optionsAlloc(), heif->optionsFree);
  if (!options) return std::nullopt;
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  if (heif->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        options.get())
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  const std::unique_ptr<heif_image, decltype(heif->imageRelease)> image(rawImage,
                                                                        heif->imageRelease);
  const int width = heif->imageWidth(image.get(), heif_channel_interleaved);
  const int height = heif->imageHeight(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* pixels = heif->planeReadonly(image.get(), heif_channel_interleaved, &stride);
  if (pixels == nullptr || width <= 0 || height <= 0 || !fitsAllocationLimit(width, height)) {
    return std::nullopt;
  }
  const bool isPremultiplied = heif->handleIsPremultipliedAlpha(handle.get()) != 0;
  QImage decoded(width, height,
                 isPremultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (decoded.isNull()) return std::nullopt;
  const auto rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;
  for (int y = 0; y < height; ++y) {
    std::memcpy(decoded.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
  }
  if (!heif->handleHasAlphaChannel(handle.get())) {
    return decoded.convertToFormat(QImage::Format_RGB32);
  }
  return decoded;
}

}  // namespace brivel::app
