#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "chat/rows/chat_row_list.hpp"
#include "chat/rows/chat_row_table_change.hpp"
#include "chat/rows/chat_scroll_state.hpp"
#include "chat/rows/chat_viewport_update.hpp"

namespace brivel::chat {

/// The complete row list after a step, top of the transcript first, and the gap between rows.
struct ChatRowSet {
  ChatRowList rows;
  double spacing = 0;
};

/// What one reconciliation or width step of the row store did: every row after it, the
/// structural change from the list before, the ascending positions of surviving rows whose
/// content or height changed (empty with a full reload, never an inserted position) and an
/// optional scroll request. An immutable value that may cross threads; the constructor checks
/// nothing, the row store guarantees the ranges.
struct ChatRowChangeSet {
  ChatRowSet rowSet;
  ChatRowTableChange table;
  std::vector<int> updated;
  std::optional<ChatViewportUpdate> viewport;

  ChatRowChangeSet(ChatRowList rows, double spacing, ChatRowTableChange change,
                   std::vector<int> updatedRows = {},
                   std::optional<ChatScrollState> scrollState = std::nullopt)
      : rowSet{std::move(rows), spacing}, table(std::move(change)), updated(std::move(updatedRows)) {
    if (scrollState) viewport = ChatViewportUpdate{std::move(*scrollState)};
  }
};

}  // namespace brivel::chat
