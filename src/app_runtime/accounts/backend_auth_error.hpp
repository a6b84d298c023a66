#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::runtime {

/// A failed sign-in, session exchange or sign-out with the hosted backend. what() is the text
/// shown to the user; it never holds a token or code.
class BackendAuthError final : public std::runtime_error {
 public:
  enum class Kind { noPendingSignIn, invalidCallback, rejected, badResponse, network };

  /// A sign-in link arrived while no sign-in started in this run awaits one.
  static BackendAuthError noPendingSignIn();
  /// The link is not a sign-in result, or carries the provider's error description.
  static BackendAuthError invalidCallback(std::string_view detail);
  /// The backend answered with an error status.
  static BackendAuthError rejected(int status, std::string_view message);
  static BackendAuthError badResponse(std::string_view detail);
  static BackendAuthError network(std::string_view detail);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The status of `rejected`, else 0.
  [[nodiscard]] int status() const noexcept { return status_; }

 private:
  BackendAuthError(Kind kind, const std::string& text, int status = 0);

  Kind kind_;
  int status_;
};

}  // namespace brivel::runtime
