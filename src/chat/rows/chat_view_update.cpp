#include "chat/rows/chat_view_update.hpp"

#include <cstddef>
#include <type_traits>

namespace brivel::chat {
namespace {

// The first previous snapshot with this id. A row mostly keeps its position, so that place is
// looked at first; ids are unique within a list, so the answer is the one a scan from the start
// gives.
const ChatRowSnapshotPtr* findPrevious(const ChatRowList& previousRows,
                                       const ChatRowID& id, std::size_t likelyIndex) {
  if (likelyIndex < previousRows.size() && previousRows[likelyIndex]->id == id) {
    return &previousRows[likelyIndex];
  }
  for (const auto& previous : previousRows) {
    if (previous->id == id) return &previous;
  }
  return nullptr;
}

}  // namespace

ChatViewUpdate ChatViewUpdate::prepare(const ChatRowList& previousRows,
                                       const ChatRowChangeSet& changeSet) {
  const auto& rows = changeSet.rowSet.rows;
  ChatViewUpdate update;
  std::visit(
      [&](const auto& change) {
        using Case = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<Case, ChatRowTableChange::Full>) {
          update.table = ChatTableUpdate{ChatTableUpdate::Full{rows}};
        } else if constexpr (std::is_same_v<Case, ChatRowTableChange::Incremental>) {
          update.table =
              ChatTableUpdate{ChatTableUpdate::Incremental{rows, change.removed, change.inserted}};
        }
      },
      changeSet.table.value);
  for (const auto index : changeSet.updated) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) continue;
    const auto& current = rows[static_cast<std::size_t>(index)];
    const auto* previous = findPrevious(previousRows, current->id, static_cast<std::size_t>(index));
    if (previous == nullptr) continue;
    update.rows.push_back(ChatRowUpdate{index, current->id, *previous, current,
                                        (*previous)->heightValue != current->heightValue,
                                        std::nullopt});
  }
  update.viewport = changeSet.viewport;
  update.spacing = changeSet.rowSet.spacing;
  return update;
}

}  // namespace brivel::chat
