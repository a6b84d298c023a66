#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why no usable credential was available. Carried whole by AgentError and AgentFailure, and
/// stored inside failure events as `{"caseName":{payload}}`. A plain immutable value.
class AuthFailure {
 public:
  enum class Kind { missing, expired, rejected, quota };

  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Expired {
    bool operator==(const Expired&) const = default;
  };
  /// The service refused the credential; `message` is what it answered.
  struct Rejected {
    std::string message;
    friend bool operator==(const Rejected& left, const Rejected& right);
  };
  /// The service reports the account's quota exceeded; `message` is what it answered.
  struct Quota {
    std::string message;
    friend bool operator==(const Quota& left, const Quota& right);
  };

  static AuthFailure missing() { return AuthFailure(Missing{}); }
  static AuthFailure expired() { return AuthFailure(Expired{}); }
  static AuthFailure rejected(std::string message) {
    return AuthFailure(Rejected{std::move(message)});
  }
  static AuthFailure quota(std::string message) { return AuthFailure(Quota{std::move(message)}); }

  /// `missing`; exists so that readers can fill a value in place.
  AuthFailure() = default;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  /// Same case and canonically equivalent message: `rejected` and `quota` never meet.
  bool operator==(const AuthFailure&) const = default;

 private:
  using Case = std::variant<Missing, Expired, Rejected, Quota>;
  explicit AuthFailure(Case value) : case_(std::move(value)) {}

  Case case_;
};

void to_json(Json& json, const AuthFailure& failure);
void from_json(const Json& json, AuthFailure& failure);

}  // namespace brivel::agent
