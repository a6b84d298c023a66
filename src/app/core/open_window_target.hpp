#pragma once

#include <optional>
#include <string>

namespace brivel::app {

/// What the open-window button opens: a plain main window on the welcome screen, or a window
/// that starts at one session.
class OpenWindowTarget {
 public:
  [[nodiscard]] static OpenWindowTarget mainWindow() { return OpenWindowTarget(std::nullopt); }
  [[nodiscard]] static OpenWindowTarget session(std::string sessionId) {
    return OpenWindowTarget(std::move(sessionId));
  }

  /// The session's id for a session target; none for the main window.
  [[nodiscard]] const std::optional<std::string>& sessionId() const noexcept { return sessionId_; }

  bool operator==(const OpenWindowTarget&) const = default;

 private:
  explicit OpenWindowTarget(std::optional<std::string> sessionId)
      : sessionId_(std::move(sessionId)) {}

  std::optional<std::string> sessionId_;
};

}  // namespace brivel::app
