#pragma once

#include <string_view>

namespace brivel::platform {

/// True when a key or token may be sent to `url`: https to any host, or plain http only to this
/// computer (a loopback address: 127.0.0.0/8 as a plain dotted quad, [::1] or localhost), where
/// nothing crosses the network in the clear. Other spellings of an address (leading zeros,
/// octal, hexadecimal, fewer parts, a whole number) are refused, since the resolver may read
/// them as another machine. Scheme and "localhost" compare without regard to ASCII case.
[[nodiscard]] bool isCredentialSafeUrl(std::string_view url);

}  // namespace brivel::platform
