/*
 * Converts text between UTF-8 and UTF-16 and measures how far two UTF-16 texts agree. Both
 * conversions walk the input once and put U+FFFD where it is malformed, so neither has a failure
 * to report. The functions share no state and can be called in any order.
 */
#include "chat/text/utf16_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t scalar) {
  if (scalar < 0x10000) {
    out.push_back(static_cast<char16_t>(scalar));
    return;
  }
  // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
  // 0xDE00.
  scalar -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
}

}  // namespace

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // No sequence yields more units than it has bytes (four bytes make two units), so this
  // reservation is enough.
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[index]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++index;
      continue;
    }
    std::size_t count = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      count = 1, scalar = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      count = 2, scalar = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      count = 3, scalar = lead & 0x07u, minimum = 0x10000;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++index;
      continue;
    }
    bool valid = true;
    for (std::size_t i = 1; valid && i <= count; ++i) {
      if (index + i >= text.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<std::uint8_t>(text[index + i]);
      if ((next & 0xC0) != 0x80) valid = false;
      scalar = (scalar << 6) | (next & 0x3Fu);
    }
    // `minimum` rejects overlong forms: C0 80 decodes to 0, below 0x80. The upper bound catches
    // leads such as F5, which pass the mask above.
    if (!valid || scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
      out.push_back(static_cast<char16_t>(kReplacement));
      // Only the lead is skipped, so a valid character right after a broken sequence survives. A
      // text ending in E2 82 gives two U+FFFD.
      ++index;
      continue;
    }
    appendUtf16(out, scalar);
    index += count + 1;
  }
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
        text[index + 1] <= 0xDFFF) {
      platform::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[index + 1]) - 0xDC00));
      // The pair took two units; the loop's own step covers just one.
      ++index;
      continue;
    }
    platform::appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<char32_t>(unit));
  }
  return out;
}

std::size_t commonPrefixLength(std::u16string_view first, std::u16string_view second) {
  // A streaming reply shares tens of kilobytes with its previous state: memcmp skips equal
  // blocks far faster than a loop over units, which then only walks the block where they part.
  constexpr std::size_t kBlock = 256;
  const auto shorter = std::min(first.size(), second.size());
  std::size_t same = 0;
  while (same + kBlock <= shorter &&
         std::memcmp(first.data() + same, second.data() + same, kBlock * sizeof(char16_t)) == 0) {
    same += kBlock;
  }
  while (same < shorter && first[same] == second[same]) ++same;
  // Counted in units, so the prefix can end between the halves of a surrogate pair.
  return same;
}

}  // namespace brivel::chat
