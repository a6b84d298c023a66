#pragma once

#include <string_view>

namespace brivel::agent {

/// Whether a credential may be sent to `url`: https to any host, or plain http only to this
/// computer (a loopback address: 127.0.0.0/8, [::1] or localhost). Every other URL, and one
/// without a host, would let the key travel in the clear or nowhere sensible. Scheme and
/// "localhost" are compared without regard to ASCII case. Pure.
[[nodiscard]] bool isCredentialSafeUrl(std::string_view url);

}  // namespace brivel::agent
