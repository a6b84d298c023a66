/*
 * Checks the values that carry row changes to the view: how scroll requests and table changes
 * compare, and how a change set is combined with the rows shown before. Preparing an update looks
 * up each listed row in both lists by its id, pairs the old snapshot with the new one and notes
 * whether the height changed. The table change and the scroll request are passed on beside those
 * pairs.
 */
#include "chat/rows/chat_view_update.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace brivel::chat {
namespace {

// A spacer's value stands in for the row's content and is set apart from the height, so a test can
// change one without the other.
ChatRowSnapshotPtr row(const std::string& id, double height, double content = 0) {
  return std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID(id), RowContent::Spacer{content}, height, {}});
}

TEST(ChatRowChangeSet, WrapsTheScrollRequestAndDefaultsToNoUpdates) {
  const ChatRowChangeSet plain({}, 4, ChatRowTableChange::none());
  EXPECT_TRUE(plain.updated.empty());
  EXPECT_FALSE(plain.viewport);
  const ChatRowChangeSet bottom({}, 4, ChatRowTableChange::none(), {}, ChatScrollState::bottom(true));
  EXPECT_EQ(bottom.viewport, ChatViewportUpdate{ChatScrollState::bottom(true)});
}

TEST(ChatScrollState, ComparesCaseAndEveryField) {
  const auto a = ChatRowID("a");
  const auto around = [&](ChatRowID id, ChatAnchorEdge edge) {
    return ChatScrollState::saveVisible(ChatSavingSide::around(std::move(id), edge), false);
  };
  // Equality follows floating point rules for the inset: 0 and -0.0 are equal, while NaN differs
  // even from itself, so a request with such an inset never counts as a repeat. The other cases
  // change one thing at a time: the animation flag, the side, the edge, the row or the kind of
  // request.
  const struct {
    const char* name;
    ChatScrollState left;
    ChatScrollState right;
    bool isEqual;
  } cases[] = {
      {"lower animated", ChatScrollState::saveVisible(ChatSavingSide::lower(), false),
       ChatScrollState::saveVisible(ChatSavingSide::lower(), true), false},
      {"lower and upper", ChatScrollState::saveVisible(ChatSavingSide::lower(), false),
       ChatScrollState::saveVisible(ChatSavingSide::upper(), false), false},
      {"around edges", around(a, ChatAnchorEdge::top), around(a, ChatAnchorEdge::bottom), false},
      {"around rows", around(a, ChatAnchorEdge::top), around(ChatRowID("b"), ChatAnchorEdge::top), false},
      {"inset zero and minus zero", ChatScrollState::item(a, ChatScrollPosition::center, false, 0),
       ChatScrollState::item(a, ChatScrollPosition::center, false, -0.0), true},
      {"inset not a number",
       ChatScrollState::item(a, ChatScrollPosition::top, false, std::numeric_limits<double>::quiet_NaN()),
       ChatScrollState::item(a, ChatScrollPosition::top, false, std::numeric_limits<double>::quiet_NaN()),
       false},
      {"bottom and item", ChatScrollState::bottom(false),
       ChatScrollState::item(a, ChatScrollPosition::bottom, false, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.isEqual);
  }
  EXPECT_EQ(ChatRowTableChange::incremental({1}, {2}), ChatRowTableChange::incremental({1}, {2}));
  EXPECT_NE(ChatRowTableChange::incremental({1}, {2}), ChatRowTableChange::incremental({2}, {1}));
  EXPECT_NE(ChatRowTableChange::none(), ChatRowTableChange::full());
  // An incremental change with two empty lists is still a table change. Preparing an update relies
  // on the difference, since none gives no table and this one does.
  EXPECT_NE(ChatRowTableChange::none(), ChatRowTableChange::incremental({}, {}));
}

TEST(ChatViewUpdate, PairsUpdatedRowsWithTheirPreviousSnapshots) {
  const std::vector<ChatRowSnapshotPtr> previous = {row("a", 10), row("b", 20), row("c", 30)};
  const std::vector<ChatRowSnapshotPtr> current = {row("a", 10, 1), row("b", 25), row("n", 5),
                                                   row("c", 30)};
  // Indices refer to the current list, and the old snapshot is found by id: c is at 3 now and was
  // at 2 before, yet it pairs up with its height unchanged. Row n has no earlier snapshot and is
  // skipped, as are the indices 4 and -1, which lie outside the four rows. Repeats and their order
  // are kept.
  const struct {
    const char* name;
    std::vector<int> updated;
    std::vector<int> semanticIndices;
    std::vector<bool> heightChanged;
  } cases[] = {
      {"same height, other content", {0}, {0}, {false}},
      {"taller", {1}, {1}, {true}},
      {"row that moved", {3}, {3}, {false}},
      {"inserted row, unknown before", {2}, {}, {}},
      {"out of range", {4, -1}, {}, {}},
      {"repeated, unsorted", {1, 0, 1}, {1, 0, 1}, {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatRowChangeSet changeSet(current, 6, ChatRowTableChange::none(), c.updated,
                                     ChatScrollState::bottom(false));
    const auto update = ChatViewUpdate::prepare(previous, changeSet);
    EXPECT_FALSE(update.table);
    EXPECT_EQ(update.spacing, 6);
    EXPECT_EQ(update.viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});
    ASSERT_EQ(update.rows.size(), c.semanticIndices.size());
    for (std::size_t index = 0; index < update.rows.size(); ++index) {
      const auto& rowUpdate = update.rows[index];
      EXPECT_EQ(rowUpdate.semanticIndex, c.semanticIndices[index]);
      EXPECT_EQ(rowUpdate.newSnapshot, current[static_cast<std::size_t>(rowUpdate.semanticIndex)]);
      EXPECT_EQ(rowUpdate.oldSnapshot->id, rowUpdate.rowID);
      EXPECT_EQ(rowUpdate.heightChanged, c.heightChanged[index]);
      // The scroll request belongs to the update as a whole and is not copied to single rows.
      EXPECT_FALSE(rowUpdate.viewport);
    }
  }
  // With no earlier rows there is nothing to pair, so both listed indices drop out.
  const auto fromNothing = ChatViewUpdate::prepare({}, ChatRowChangeSet(current, 0, ChatRowTableChange::none(), {0, 1}));
  EXPECT_TRUE(fromNothing.rows.empty());
}

TEST(ChatViewUpdate, PassesTheTableChangeThroughWithTheWholeList) {
  const std::vector<ChatRowSnapshotPtr> previous = {row("a", 10)};
  const std::vector<ChatRowSnapshotPtr> current = {row("a", 12), row("b", 20)};

  const auto full = ChatViewUpdate::prepare(previous, ChatRowChangeSet(current, 0, ChatRowTableChange::full(), {0}));
  ASSERT_TRUE(full.table);
  EXPECT_TRUE(std::holds_alternative<ChatTableUpdate::Full>(full.table->value));
  // The lists hold pointers, so equality here means that the update carries the very snapshots of
  // the change set, in order.
  EXPECT_EQ(full.table->rows().toVector(), current);
  EXPECT_EQ(full.rows.size(), 1u) << "a full change that also lists rows still replaces them";

  const auto empty = ChatViewUpdate::prepare(
      previous, ChatRowChangeSet(current, 0, ChatRowTableChange::incremental({}, {})));
  ASSERT_TRUE(empty.table);
  const auto* incremental = std::get_if<ChatTableUpdate::Incremental>(&empty.table->value);
  ASSERT_TRUE(incremental);
  // Nothing was removed or inserted, but the update still carries the complete current list.
  EXPECT_TRUE(incremental->removed.empty());
  EXPECT_EQ(incremental->rows.toVector(), current);
}

}  // namespace
}  // namespace brivel::chat
