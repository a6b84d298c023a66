#pragma once

#include <optional>
#include <string>

#include "app/core/app_destination.hpp"

namespace brivel::app {

/// The sidebar list's selection and the tag of every selectable row: a new session (the
/// welcome screen, which no row carries) or one session's row. Converts to and from the
/// window's destination without loss.
class SidebarSelection {
 public:
  [[nodiscard]] static SidebarSelection newSession() { return SidebarSelection(std::nullopt); }
  [[nodiscard]] static SidebarSelection session(std::string sessionId) {
    return SidebarSelection(std::move(sessionId));
  }
  explicit SidebarSelection(const AppDestination& destination)
      : sessionId_(destination.activeSessionId()) {}

  /// The session's id; none for a new session.
  [[nodiscard]] const std::optional<std::string>& sessionId() const noexcept { return sessionId_; }
  [[nodiscard]] AppDestination destination() const {
    return sessionId_ ? AppDestination::session(*sessionId_) : AppDestination::welcome();
  }

  bool operator==(const SidebarSelection&) const = default;

 private:
  explicit SidebarSelection(std::optional<std::string> sessionId)
      : sessionId_(std::move(sessionId)) {}

  std::optional<std::string> sessionId_;
};

}  // namespace brivel::app
