#include "platform/crypto_library.hpp"

#include <optional>

#include "platform/dynamic_library.hpp"

namespace brivel::platform {
namespace {

constexpr const char* kCryptoLibraryPath = BRIVEL_LIBCRYPTO_DIRECTORY "/" BRIVEL_LIBCRYPTO_FILE;
constexpr const char* kCryptoLibraryFile = BRIVEL_LIBCRYPTO_FILE;

std::optional<CryptoLibrary> loadCrypto() {
  void* handle = DynamicLibrary::open(kCryptoLibraryPath, kCryptoLibraryFile);
  if (handle == nullptr) return std::nullopt;
  CryptoLibrary library;
  // The handle stays open even when incomplete: the library may have started threads of its
  // own, and the process holds one copy at most.
  if (!DynamicLibrary::bind(handle, "RAND_bytes", library.randomBytes) ||
      !DynamicLibrary::bind(handle, "SHA256", library.sha256)) {
    return std::nullopt;
  }
  return library;
}

}  // namespace

const CryptoLibrary* CryptoLibrary::find() {
  static const std::optional<CryptoLibrary> library = loadCrypto();
  return library ? &*library : nullptr;
}

}  // namespace brivel::platform
