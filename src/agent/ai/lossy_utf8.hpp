#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

/// Decodes bytes from the network as UTF-8 text, replacing each ill-formed sequence (each
/// maximal subpart, as Unicode recommends) with U+FFFD, so text around a bad byte stays
/// intact. Never fails; well-formed input is returned unchanged.
[[nodiscard]] std::string decodeUTF8Lossy(std::string_view bytes);

}  // namespace brivel::agent
