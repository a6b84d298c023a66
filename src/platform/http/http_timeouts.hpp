#pragma once

#include <chrono>
#include <optional>

namespace brivel::platform {

/// Time limits of one HTTP transfer. An absent `idle` or `total` means no limit; an absent
/// `connect` leaves libcurl's own (five minutes).
struct HttpTimeouts {
  /// From the start of the transfer until the connection (TLS included) is up.
  std::optional<std::chrono::milliseconds> connect = std::chrono::seconds(30);
  /// The longest stretch without a byte sent or received once connected. A streamed reply
  /// may run for minutes, so this, not `total`, is what catches a stalled server.
  std::optional<std::chrono::milliseconds> idle = std::chrono::seconds(60);
  /// The whole transfer, body included.
  std::optional<std::chrono::milliseconds> total = {};

  bool operator==(const HttpTimeouts&) const = default;
};

}  // namespace brivel::platform
