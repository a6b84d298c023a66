#include "agent/ai/utf8_split.hpp"
#include "platform/utf8_sequence.hpp"

#include <algorithm>
#include <cstddef>

namespace brivel::agent {
namespace {

constexpr std::size_t kLongestSequence = 4;

// The sequence length a lead byte announces; a byte that announces nothing counts as one, so
// it is handed to the decode (which replaces it) instead of being held back forever.
std::size_t announcedLength(unsigned char byte) {
  if ((byte & 0x80U) == 0) return 1;
  if ((byte & 0xE0U) == 0xC0U) return 2;
  if ((byte & 0xF0U) == 0xE0U) return 3;
  if ((byte & 0xF8U) == 0xF0U) return 4;
  return 1;
}

}  // namespace

UTF8Split splitTrailingPartialUTF8(std::string_view bytes) noexcept {
  const auto size = bytes.size();
  if (size == 0) return {bytes, {}};
  const auto window = std::min(kLongestSequence, size);
  for (std::size_t back = 1; back <= window; ++back) {
    const auto position = size - back;
    const auto byte = static_cast<unsigned char>(bytes[position]);
    if (platform::isUtf8ContinuationByte(static_cast<char>(byte))) continue;
    if (back >= announcedLength(byte)) return {bytes, {}};
    return {bytes.substr(0, position), bytes.substr(position)};
  }
  return {bytes.substr(0, size - window), bytes.substr(size - window)};
}

}  // namespace brivel::agent
