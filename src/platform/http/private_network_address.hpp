#pragma once

#include <string_view>

struct sockaddr;

namespace brivel::platform {

/// Whether an address is outside the public internet: unspecified, loopback, private (10/8,
/// 172.16/12, 192.168/16, 100.64/10), link-local, unique-local, site-local, multicast, reserved
/// or documentation ranges. IPv6 forms that carry an IPv4 address (mapped, compatible, NAT64,
/// 6to4) are judged by that address. An address of another family counts as private, so that
/// nothing unknown slips through.
[[nodiscard]] bool isPrivateNetworkAddress(const sockaddr& address);

/// The same judgement for a URL's host as written: a dotted IPv4 literal, a bracketed or bare
/// IPv6 literal, or "localhost" and names under it. Other names are not resolved here and give
/// false; their addresses are judged when a connection is opened.
[[nodiscard]] bool isPrivateNetworkHost(std::string_view host);

}  // namespace brivel::platform
