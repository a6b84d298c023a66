#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel::chat {

/// UTF-8 to UTF-16; an invalid byte becomes U+FFFD, so every input gives a text.
[[nodiscard]] std::u16string toUtf16(std::string_view text);
/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string toUtf8(std::u16string_view text);
/// How many units the two texts share from their start.
[[nodiscard]] std::size_t commonPrefixLength(std::u16string_view first, std::u16string_view second);

}  // namespace brivel::chat
