#pragma once

#include <string_view>

namespace brivel::agent {

/// Whether a credential may be sent to `url`: an https URL with a host, or plain http only to
/// this computer (127.0.0.0/8, [::1] or localhost), so a key never crosses a network in the
/// clear. The scheme and "localhost" are compared without regard to case. Pure.
[[nodiscard]] bool isKeySafeUrl(std::string_view url);

}  // namespace brivel::agent
