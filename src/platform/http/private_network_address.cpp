/*
 * Decides whether an address lies outside the public internet, starting either from a socket
 * address or from a host as written in a URL. Both entry points reduce their input to raw bytes in
 * network order and share the same IPv4 and IPv6 tests. IPv4 is matched against a table of ranges;
 * IPv6 is matched by prefix, and mapped, NAT64 and 6to4 forms go back through the IPv4 table.
 */
#include "platform/http/private_network_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace brivel::platform {
namespace {

using Ipv4 = std::array<uint8_t, 4>;
using Ipv6 = std::array<uint8_t, 16>;

// Bits of `base` below the prefix must be zero, or no address can match the range.
struct Ipv4Range {
  uint32_t base;
  int prefixLength;
};

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// Everything that is not a unicast address of the public internet.
constexpr std::array kPrivateIpv4Ranges{
    Ipv4Range{address(0, 0, 0, 0), 8},       Ipv4Range{address(10, 0, 0, 0), 8},
    Ipv4Range{address(100, 64, 0, 0), 10},   Ipv4Range{address(127, 0, 0, 0), 8},
    Ipv4Range{address(169, 254, 0, 0), 16},  Ipv4Range{address(172, 16, 0, 0), 12},
    Ipv4Range{address(192, 0, 0, 0), 24},    Ipv4Range{address(192, 0, 2, 0), 24},
    Ipv4Range{address(192, 88, 99, 0), 24},  Ipv4Range{address(192, 168, 0, 0), 16},
    Ipv4Range{address(198, 18, 0, 0), 15},   Ipv4Range{address(198, 51, 100, 0), 24},
    Ipv4Range{address(203, 0, 113, 0), 24},  Ipv4Range{address(224, 0, 0, 0), 4},
    Ipv4Range{address(240, 0, 0, 0), 4},
};

bool isPrivateIpv4(const Ipv4& bytes) {
  const auto value = address(bytes[0], bytes[1], bytes[2], bytes[3]);
  for (const auto& range : kPrivateIpv4Ranges) {
    const auto mask = ~uint32_t{0} << (32 - range.prefixLength);
    if ((value & mask) == range.base) return true;
  }
  return false;
}

Ipv4 ipv4At(const Ipv6& bytes, std::size_t offset) {
  return {bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]};
}

// The prefix may hold at most 16 bytes, as its length alone decides how far `bytes` is read.
bool startsWith(const Ipv6& bytes, std::initializer_list<uint8_t> prefix) {
  return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool isPrivateIpv6(const Ipv6& bytes) {
  constexpr std::array<uint8_t, 10> kZeros{};
  const bool zeroPrefix = std::memcmp(bytes.data(), kZeros.data(), kZeros.size()) == 0;
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, also :: and ::1) reach an IPv4 host.
  if (zeroPrefix && bytes[10] == 0xff && bytes[11] == 0xff) return isPrivateIpv4(ipv4At(bytes, 12));
  if (zeroPrefix && bytes[10] == 0 && bytes[11] == 0) return true;
  // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry the IPv4 host they lead to.
  if (startsWith(bytes, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return isPrivateIpv4(ipv4At(bytes, 12));
  }
  if (startsWith(bytes, {0x20, 0x02})) return isPrivateIpv4(ipv4At(bytes, 2));
  // Unique-local fc00::/7, link-local fe80::/10, site-local fec0::/10, multicast ff00::/8, and
  // documentation 2001:db8::/32.
  if ((bytes[0] & 0xfe) == 0xfc) return true;
  // The top two bits of the second byte are 10 for fe80::/10 and 11 for fec0::/10, so one
  // comparison covers both.
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) >= 0x80) return true;
  if (bytes[0] == 0xff) return true;
  return startsWith(bytes, {0x20, 0x01, 0x0d, 0xb8});
}

}  // namespace

// The object behind the reference must be as large as its family's structure, since that many
// bytes are copied. Copying avoids reading it through a pointer of another type.
bool isPrivateNetworkAddress(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, &address, sizeof ipv4);
    Ipv4 bytes{};
    std::memcpy(bytes.data(), &ipv4.sin_addr, bytes.size());
    return isPrivateIpv4(bytes);
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 ipv6{};
    std::memcpy(&ipv6, &address, sizeof ipv6);
    Ipv6 bytes{};
    std::memcpy(bytes.data(), &ipv6.sin6_addr, bytes.size());
    return isPrivateIpv6(bytes);
  }
  return true;
}

bool isPrivateNetworkHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // A trailing dot names the same host.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string lowered(host);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // The leading dot keeps a name like "notlocalhost" from matching. The brackets, final dot and
  // capitals are already gone, so "LOCALHOST." matches too.
  if (lowered == "localhost" || lowered.ends_with(".localhost")) return true;
  // A zone index ("fe80::1%eth0") belongs to a link-local address anyway.
  const auto literal = lowered.substr(0, lowered.find('%'));
  Ipv4 ipv4{};
  // inet_pton returns 1 only for a valid literal and writes the bytes in network order, as the
  // range tests expect.
  if (inet_pton(AF_INET, literal.c_str(), ipv4.data()) == 1) return isPrivateIpv4(ipv4);
  Ipv6 ipv6{};
  if (inet_pton(AF_INET6, literal.c_str(), ipv6.data()) == 1) return isPrivateIpv6(ipv6);
  return false;
}

}  // namespace brivel::platform
