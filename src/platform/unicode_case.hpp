#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// Full Unicode upper-casing without regard to language: one character may become several
/// ("ß" becomes "SS", "ﬁ" becomes "FI"); everything without an upper-case form is kept as is,
/// and bytes that are not valid UTF-8 are copied unchanged.
[[nodiscard]] std::string toUppercase(std::string_view text);

}  // namespace brivel::platform
