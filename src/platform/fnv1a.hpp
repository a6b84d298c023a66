#pragma once

#include <cstdint>
#include <string_view>

namespace brivel::platform {

/// The 64-bit FNV-1a hash of `bytes`: stable across runs, builds and machines, which std::hash
/// is not, so it may name things on disk or check what was stored.
[[nodiscard]] constexpr uint64_t fnv1a64(std::string_view bytes,
                                         uint64_t hash = 0xcbf29ce484222325ULL) noexcept {
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace brivel::platform
