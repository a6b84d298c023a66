#pragma once

#include <optional>
#include <string>

namespace brivel::app {

/// What one main window's detail area shows: the transcript of a stored session, or the
/// welcome screen. Lives only in memory; it is never stored or sent anywhere.
class AppDestination {
 public:
  [[nodiscard]] static AppDestination welcome() { return AppDestination(std::nullopt); }
  /// An empty id still makes a session destination.
  [[nodiscard]] static AppDestination session(std::string sessionId) {
    return AppDestination(std::move(sessionId));
  }

  [[nodiscard]] const std::optional<std::string>& activeSessionId() const noexcept {
    return sessionId_;
  }
  [[nodiscard]] bool isChat() const noexcept { return sessionId_.has_value(); }

  bool operator==(const AppDestination&) const = default;

 private:
  explicit AppDestination(std::optional<std::string> sessionId) : sessionId_(std::move(sessionId)) {}

  std::optional<std::string> sessionId_;
};

}  // namespace brivel::app
