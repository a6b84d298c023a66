#pragma once

#include <memory>
#include <span>
#include <vector>

#include "app/core/sidebar_session_title.hpp"
#include "app_runtime/sessions/session_info.hpp"
#include "app_runtime/sessions/session_rows.hpp"

namespace brivel::app {

/// One row of the session list as the sidebar keeps it from one change of the list to the
/// next: the store's row, shared with the store's list and with every sidebar row and search hit
/// made from it instead of copied, and its title prepared once. Main thread.
struct SidebarSession {
  std::shared_ptr<const runtime::SessionInfo> info;

  /// The title, prepared when first asked for and kept for later lists: the sidebar draws one
  /// page of each workspace, so of thousands of sessions only a search reads every title, and
  /// a list's first frame need not wait for them all.
  [[nodiscard]] const SidebarSessionTitle& title() const;

  /// `rows` prepared, in their order, each sharing its row of `rows`. A row whose id and title
  /// are those of a row in `previous` shares that row's title, so that a change of the list
  /// prepares only the titles that are new.
  [[nodiscard]] static std::vector<SidebarSession> prepare(
      const runtime::SessionRows& rows, std::span<const SidebarSession> previous = {});

 private:
  // Made by the first title(); taken over by the row of a later list that keeps the title.
  mutable std::shared_ptr<const SidebarSessionTitle> title_;
};

}  // namespace brivel::app
