#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::runtime {

/// The parts of a custom endpoint that decide whether a key may be sent there.
struct EndpointURL {
  /// Lower-cased: "http" or "https".
  std::string scheme;
  /// Lower-cased, without port; an IPv6 literal keeps its brackets.
  std::string host;

  /// A key may travel there: https anywhere, plain http only to this computer (localhost, a
  /// 127.0.0.0/8 address or [::1]), where nothing on the network can read it.
  [[nodiscard]] bool isSafeForCredentials() const;

  bool operator==(const EndpointURL&) const = default;
};

/// The scheme and host of an http or https URL; nothing when the text is no such URL (another
/// scheme, no host, white space or control characters anywhere).
[[nodiscard]] std::optional<EndpointURL> parseEndpointURL(std::string_view text);

}  // namespace brivel::runtime
