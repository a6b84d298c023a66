#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace brivel::platform {

/// The code point at `index` of UTF-16 `text` and the units it takes; a lone surrogate is one
/// unit.
[[nodiscard]] inline std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text,
                                                                  std::size_t index) {
  const auto unit = text[index];
  if (unit >= 0xD800 && unit < 0xDC00 && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
      text[index + 1] < 0xE000) {
    return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                (static_cast<char32_t>(text[index + 1]) - 0xDC00),
            2};
  }
  return {unit, 1};
}

}  // namespace brivel::platform
