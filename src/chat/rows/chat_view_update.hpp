#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "chat/rows/chat_row_change_set.hpp"
#include "chat/rows/chat_row_id.hpp"
#include "chat/rows/chat_row_list.hpp"
#include "chat/rows/chat_row_snapshot.hpp"
#include "chat/rows/chat_viewport_update.hpp"

namespace brivel::chat {

/// A structural change of the view's rows; both cases carry the whole new list, which shares
/// its unchanged chunks with the list before.
struct ChatTableUpdate {
  struct Full {
    ChatRowList rows;
  };
  /// `removed` are positions in the previous list, `inserted` positions in the new one.
  struct Incremental {
    ChatRowList rows;
    std::vector<int> removed;
    std::vector<int> inserted;
  };

  std::variant<Full, Incremental> value;

  [[nodiscard]] const ChatRowList& rows() const {
    return std::visit([](const auto& change) -> const auto& { return change.rows; }, value);
  }
};

/// One row that kept its identity and is replaced in place; `semanticIndex` is its position in
/// the list after the same view update's table change.
struct ChatRowUpdate {
  int semanticIndex = 0;
  ChatRowID rowID;
  ChatRowSnapshotPtr oldSnapshot;
  ChatRowSnapshotPtr newSnapshot;
  bool heightChanged = false;
  std::optional<ChatViewportUpdate> viewport;
};

/// What the list view applies for one change set, in this order: the table change, the row
/// replacements, the spacing, then the scroll request. Plain values made on the engine's thread
/// and read on the GUI thread.
struct ChatViewUpdate {
  std::optional<ChatTableUpdate> table;
  std::vector<ChatRowUpdate> rows;
  std::optional<ChatViewportUpdate> viewport;
  double spacing = 0;

  /// Derives the update from a change set and the rows the view held before it. An updated
  /// position out of range, or naming a row the view did not hold, yields no row update;
  /// positions are neither sorted nor de-duplicated. Never fails.
  [[nodiscard]] static ChatViewUpdate prepare(const ChatRowList& previousRows,
                                              const ChatRowChangeSet& changeSet);
};

}  // namespace brivel::chat
