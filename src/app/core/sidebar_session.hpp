#pragma once

#include <memory>
#include <span>
#include <vector>

#include "app/core/sidebar_session_title.hpp"
#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// One row of the session list as the sidebar keeps it from one change of the list to the
/// next: the row, shared by every sidebar row and search hit made from it instead of copied on
/// each keystroke, and its title prepared once. Immutable once made; main thread.
struct SidebarSession {
  std::shared_ptr<const runtime::SessionInfo> info;
  std::shared_ptr<const SidebarSessionTitle> title;

  /// `rows` prepared, in their order. A row whose id and title are those of a row in
  /// `previous` takes that row's prepared title, so that a change of the list prepares only
  /// the titles that are new.
  [[nodiscard]] static std::vector<SidebarSession> prepare(
      std::span<const runtime::SessionInfo> rows, std::span<const SidebarSession> previous = {});
};

}  // namespace brivel::app
