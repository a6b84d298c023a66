#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why a request did not complete: a transport failure, or an unsuccessful HTTP reply. Carried
/// whole by AgentError and AgentFailure, and stored inside failure events as
/// `{"caseName":{payload}}`. A plain immutable value.
class NetworkFailure {
 public:
  enum class Kind { timeout, connectionLost, dnsFailure, serverError, unknown };

  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };
  /// The connection was lost, or there is none.
  struct ConnectionLost {
    bool operator==(const ConnectionLost&) const = default;
  };
  /// The host name was not found; `message` describes the failure.
  struct DnsFailure {
    std::string message;
    friend bool operator==(const DnsFailure& left, const DnsFailure& right);
  };
  /// The server answered with an unsuccessful status; `body` is the text of its reply.
  struct ServerError {
    int64_t status = 0;
    std::optional<std::string> body;
    friend bool operator==(const ServerError& left, const ServerError& right);
  };
  /// Any other transport failure.
  struct Unknown {
    std::string message;
    friend bool operator==(const Unknown& left, const Unknown& right);
  };

  static NetworkFailure timeout() { return NetworkFailure(Timeout{}); }
  static NetworkFailure connectionLost() { return NetworkFailure(ConnectionLost{}); }
  static NetworkFailure dnsFailure(std::string message) {
    return NetworkFailure(DnsFailure{std::move(message)});
  }
  static NetworkFailure serverError(int64_t status, std::optional<std::string> body) {
    return NetworkFailure(ServerError{status, std::move(body)});
  }
  static NetworkFailure unknown(std::string message) {
    return NetworkFailure(Unknown{std::move(message)});
  }

  /// `timeout`; exists so that readers can fill a value in place.
  NetworkFailure() = default;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  /// Whether the same request may succeed later. Transport failures may; of the unsuccessful
  /// replies only 408 (request timeout), 429 (too many requests) and the 5xx statuses may: a
  /// 400, 403 or 404 answers the same way however often it is sent.
  [[nodiscard]] bool isRetryable() const noexcept;

  /// Same case and equal payload; an absent body never equals a present one, even empty.
  bool operator==(const NetworkFailure&) const = default;

 private:
  using Case = std::variant<Timeout, ConnectionLost, DnsFailure, ServerError, Unknown>;
  explicit NetworkFailure(Case value) : case_(std::move(value)) {}

  Case case_;
};

void to_json(Json& json, const NetworkFailure& failure);
void from_json(const Json& json, NetworkFailure& failure);

}  // namespace brivel::agent
