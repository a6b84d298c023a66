/*
 * Turns a text into a short tag by hashing a random salt followed by the text. The salt is a
 * lazily initialised static shared by all calls, and without it a fixed placeholder comes back.
 */
#include "platform/masked_hash.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "platform/crypto_library.hpp"

namespace brivel::platform {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kShownDigestBytes = 8;

using Salt = std::array<unsigned char, kSaltBytes>;

// Drawn once: a hash must stay the same for the same text for the process's life.
const std::optional<Salt>& processSalt() {
  // A failed draw is kept as well, so one process does not switch between placeholder and hashes.
  static const std::optional<Salt> salt = []() -> std::optional<Salt> {
    const auto* crypto = CryptoLibrary::find();
    Salt bytes{};
    if (crypto == nullptr ||
        crypto->randomBytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
      return std::nullopt;
    }
    return bytes;
  }();
  return salt;
}

}  // namespace

std::string maskedHash(std::string_view text) {
  const auto& salt = processSalt();
  if (!salt) return "<hash:unavailable>";
  std::string salted(reinterpret_cast<const char*>(salt->data()), salt->size());
  salted.append(text);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // A salt exists only if the library was found, so this pointer is not null.
  CryptoLibrary::find()->sha256(reinterpret_cast<const unsigned char*>(salted.data()),
                                salted.size(), digest.data());
  std::string hex;
  // Eight bytes at two digits each give sixteen; the padding writes 10 as "0a".
  for (std::size_t index = 0; index < kShownDigestBytes; ++index) {
    hex += fmt::format("{:02x}", digest[index]);
  }
  return "<hash:" + hex + ">";
}

}  // namespace brivel::platform
