#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "agent/errors/auth_failure.hpp"
#include "agent/errors/network_failure.hpp"
#include "agent/errors/storage_failure.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The one failure the engine shows its clients: carried by the failure events (and so stored
/// in the event log), thrown to a command's sender, and shown by the transcript. `what()` is
/// displayMessage. An immutable value; copies may be read and compared on any thread.
class AgentFailure final : public std::runtime_error {
 public:
  enum class Kind {
    cancelled,
    auth,
    network,
    rateLimited,
    quota,
    contextOverflow,
    provider,
    tool,
    invalidCommand,
    storage,
    internalError
  };

  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  /// The wait in seconds the provider announced, when it announced a usable one.
  struct RateLimited {
    std::optional<double> retryAfter;
    bool operator==(const RateLimited&) const = default;
  };
  /// The provider refused the request for quota reasons; its explanation.
  struct Quota {
    std::string message;
    friend bool operator==(const Quota& left, const Quota& right);
  };
  /// Token counts, each when known.
  struct ContextOverflow {
    std::optional<int64_t> used;
    std::optional<int64_t> limit;
    bool operator==(const ContextOverflow&) const = default;
  };
  /// The model provider failed in another way; the HTTP status code where known.
  struct Provider {
    std::string message;
    std::optional<int64_t> statusCode;
    friend bool operator==(const Provider& left, const Provider& right);
  };
  /// A tool execution failed.
  struct Tool {
    std::string name;
    std::string message;
    friend bool operator==(const Tool& left, const Tool& right);
  };
  /// A command was refused; the reason.
  struct InvalidCommand {
    std::string reason;
    friend bool operator==(const InvalidCommand& left, const InvalidCommand& right);
  };
  /// Any other failure; its description. `cause` is the error it was made from in this
  /// process, when one was thrown: never stored and never compared, it lets a client tell the
  /// failure by the error's type and case rather than by the words of `description`.
  struct InternalError {
    std::string description;
    std::exception_ptr cause;
    friend bool operator==(const InternalError& left, const InternalError& right);
  };

  static AgentFailure cancelled() { return AgentFailure(Cancelled{}); }
  static AgentFailure auth(AuthFailure failure) { return AgentFailure(std::move(failure)); }
  static AgentFailure network(NetworkFailure failure) { return AgentFailure(std::move(failure)); }
  /// A wait that is not a number, infinite, negative or absurdly long is dropped (see
  /// usableRetryAfter), so the display text and the stored JSON are always defined.
  static AgentFailure rateLimited(std::optional<double> retryAfter);
  static AgentFailure quota(std::string message) { return AgentFailure(Quota{std::move(message)}); }
  static AgentFailure contextOverflow(std::optional<int64_t> used, std::optional<int64_t> limit) {
    return AgentFailure(ContextOverflow{used, limit});
  }
  static AgentFailure provider(std::string message, std::optional<int64_t> statusCode) {
    return AgentFailure(Provider{std::move(message), statusCode});
  }
  static AgentFailure tool(std::string name, std::string message) {
    return AgentFailure(Tool{std::move(name), std::move(message)});
  }
  static AgentFailure invalidCommand(std::string reason) {
    return AgentFailure(InvalidCommand{std::move(reason)});
  }
  static AgentFailure storage(StorageFailure failure) { return AgentFailure(std::move(failure)); }
  static AgentFailure internalError(std::string description, std::exception_ptr cause = {}) {
    return AgentFailure(InternalError{std::move(description), std::move(cause)});
  }

  /// `cancelled`; exists so that readers can fill a value in place.
  AgentFailure() : AgentFailure(Cancelled{}) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T (AuthFailure, NetworkFailure and StorageFailure
  /// for their cases), else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  /// The text to show the user, never empty; the same as what().
  [[nodiscard]] std::string displayMessage() const { return what(); }
  /// True for `rateLimited`, `contextOverflow` and the network failures that may pass (see
  /// NetworkFailure::isRetryable); a provider failure is not retryable whatever its status.
  [[nodiscard]] bool isRetryable() const noexcept;
  /// True for `auth` with `missing`, `expired` or `rejected`; false for every quota.
  [[nodiscard]] bool requiresReauth() const noexcept;

  /// Same case and equal payload: `quota(m)` never equals `auth(quota(m))`, and a wait of 0
  /// never equals no wait.
  friend bool operator==(const AgentFailure& left, const AgentFailure& right) {
    return left.case_ == right.case_;
  }

 private:
  using Case =
      std::variant<Cancelled, AuthFailure, NetworkFailure, RateLimited, Quota, ContextOverflow,
                   Provider, Tool, InvalidCommand, StorageFailure, InternalError>;

  explicit AgentFailure(Case value);
  [[nodiscard]] static std::string describe(const Case& value);

  Case case_;
};

void to_json(Json& json, const AgentFailure& failure);
void from_json(const Json& json, AgentFailure& failure);

}  // namespace brivel::agent
