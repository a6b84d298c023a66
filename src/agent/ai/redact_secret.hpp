#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

/// What stands in an error text where a credential was.
inline constexpr std::string_view kRedactionMark = "[REDACTED]";

/// `text` with every occurrence of `secret` replaced by kRedactionMark, for error texts built
/// from a server's reply (some services echo the key they rejected). A text that ends in the
/// first bytes of the secret (four or more) loses them too: a reply read only up to a limit may
/// have been cut inside the key. An empty secret changes nothing.
[[nodiscard]] std::string redactSecret(std::string_view text, std::string_view secret);

}  // namespace brivel::agent
