#pragma once

#include <stdexcept>
#include <string>

namespace brivel::platform {

/// A transfer that failed in the network: no reply, or a reply cut short. HTTP error statuses
/// are not network errors; they reach the caller as a response. A cancelled transfer throws
/// CancellationError instead. The text never holds a header value or the URL.
class NetworkError final : public std::runtime_error {
 public:
  enum class Kind {
    timedOut,
    cannotConnect,
    connectionLost,
    dnsFailure,
    tlsFailure,
    privateAddress,
    unknown
  };

  // `detail` says more about the failure (libcurl's description of its code, or which limit
  // ran out); it is shown after the case's sentence and may be empty.
  static NetworkError timedOut(std::string detail);
  static NetworkError cannotConnect(std::string detail);
  static NetworkError connectionLost(std::string detail);
  static NetworkError dnsFailure(std::string detail);
  static NetworkError tlsFailure(std::string detail);
  /// Every address of the server is loopback or private, and the request allowed public ones
  /// only (PeerAddressPolicy::publicOnly): nothing was sent.
  static NetworkError privateAddress();
  static NetworkError unknown(std::string detail);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

 private:
  NetworkError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
};

}  // namespace brivel::platform
