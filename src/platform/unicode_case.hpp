#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// Full Unicode upper-casing without regard to language: one character may become several
/// ("ß" becomes "SS", "ﬁ" becomes "FI"); everything without an upper-case form is kept as is,
/// and bytes that are not valid UTF-8 are copied unchanged.
[[nodiscard]] std::string toUppercase(std::string_view text);

/// Whether two texts are equal when A to Z count as a to z: the comparison of protocol
/// names (header names, URL schemes, host names), which are ASCII by definition.
[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) noexcept;

}  // namespace brivel::platform
