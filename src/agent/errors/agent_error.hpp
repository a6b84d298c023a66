#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "agent/errors/auth_failure.hpp"
#include "agent/errors/network_failure.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/messages/stop_reason.hpp"

namespace brivel::agent {

/// The typed error of the agent engine, thrown by providers, the stream registry, the run loop,
/// the harness and the credential readers. `what()` is the user-facing text (displayMessage).
/// It never leaves the engine as such: clients see the AgentFailure it maps to. An immutable
/// value; copies may be shared between threads.
class AgentError final : public std::runtime_error {
 public:
  enum class Kind {
    auth,
    network,
    rateLimited,
    providerInvalid,
    streamProtocol,
    contextOverflow,
    storage,
    extensionFailure,
    internalError,
    cancelled
  };

  /// `retryAfter` is the wait in seconds the service named, when it named a usable one.
  struct RateLimited {
    std::optional<double> retryAfter;
    bool operator==(const RateLimited&) const = default;
  };
  /// The request cannot be served as configured.
  struct ProviderInvalid {
    std::string message;
    friend bool operator==(const ProviderInvalid& left, const ProviderInvalid& right);
  };
  /// A provider's reply stream broke the stream protocol.
  struct StreamProtocol {
    std::string message;
    friend bool operator==(const StreamProtocol& left, const StreamProtocol& right);
  };
  /// Token counts, each when known.
  struct ContextOverflow {
    std::optional<int64_t> used;
    std::optional<int64_t> limit;
    bool operator==(const ContextOverflow&) const = default;
  };
  struct ExtensionFailure {
    std::string message;
    friend bool operator==(const ExtensionFailure& left, const ExtensionFailure& right);
  };
  struct InternalError {
    std::string message;
    friend bool operator==(const InternalError& left, const InternalError& right);
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  static AgentError auth(AuthFailure failure) { return AgentError(std::move(failure)); }
  static AgentError network(NetworkFailure failure) { return AgentError(std::move(failure)); }
  /// A wait that is not a number, infinite, negative or absurdly long is dropped (see
  /// usableRetryAfter): it comes from the server and must not reach a conversion or the text.
  static AgentError rateLimited(std::optional<double> retryAfter);
  static AgentError providerInvalid(std::string message) {
    return AgentError(ProviderInvalid{std::move(message)});
  }
  static AgentError streamProtocol(std::string message) {
    return AgentError(StreamProtocol{std::move(message)});
  }
  static AgentError contextOverflow(std::optional<int64_t> used, std::optional<int64_t> limit) {
    return AgentError(ContextOverflow{used, limit});
  }
  static AgentError storage(StorageFailure failure) { return AgentError(std::move(failure)); }
  static AgentError extensionFailure(std::string message) {
    return AgentError(ExtensionFailure{std::move(message)});
  }
  static AgentError internalError(std::string message) {
    return AgentError(InternalError{std::move(message)});
  }
  static AgentError cancelled() { return AgentError(Cancelled{}); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T (AuthFailure, NetworkFailure and StorageFailure
  /// for their cases), else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  /// The text to show the user; the same as what().
  [[nodiscard]] std::string displayMessage() const { return what(); }
  /// The stop reason of an assistant message that ended in this error: `aborted` for
  /// `cancelled`, `error` for every other case.
  [[nodiscard]] StopReason stopReason() const noexcept;
  /// True for `rateLimited`, `contextOverflow` and the network failures that may pass (see
  /// NetworkFailure::isRetryable); false for every other case.
  [[nodiscard]] bool isRetryable() const noexcept;
  /// True for `auth` with `missing`, `expired` or `rejected`; a quota is not cured by signing in.
  [[nodiscard]] bool requiresReauth() const noexcept;
  /// The wait of `rateLimited`; absent for every other case.
  [[nodiscard]] std::optional<double> retryAfter() const noexcept;

  /// Same case and equal payload; texts compare by canonical equivalence and an absent optional
  /// never equals a present one.
  friend bool operator==(const AgentError& left, const AgentError& right) {
    return left.case_ == right.case_;
  }

 private:
  using Case =
      std::variant<AuthFailure, NetworkFailure, RateLimited, ProviderInvalid, StreamProtocol,
                   ContextOverflow, StorageFailure, ExtensionFailure, InternalError, Cancelled>;

  explicit AgentError(Case value);
  [[nodiscard]] static std::string describe(const Case& value);

  Case case_;
};

}  // namespace brivel::agent
