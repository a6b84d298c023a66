#include "chat/rows/chat_row_store.hpp"

#include <gtest/gtest.h>

#include "chat/rows/rows_test_support.hpp"

namespace brivel::chat {
namespace {

using rows_testing::FakeMeasurer;
using rows_testing::ids;
using rows_testing::message;
using rows_testing::messages;
using rows_testing::text;
using rows_testing::timeline;
using rows_testing::tool;

class ChatRowStoreTest : public ::testing::Test {
 protected:
  ChatRowStore store_{1000, 4, measurer_, ChatCalendar::fixedOffset({})};
  FakeMeasurer measurer_;
};

TEST(ChatRowStoreSnap, SnapsTheColumnWidthDownToEightPoints) {
  const struct {
    double width;
    double snapped;
  } cases[] = {{1000, 760}, {800, 760}, {500, 456}, {88, 48}, {47, 0}, {30, 0}, {-10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ChatRowStore::snap(c.width), c.snapped);
  }
}

TEST_F(ChatRowStoreTest, FirstSubmitIsFullAndAStepWithoutChangeIsNone) {
  const auto first = store_.submit(timeline(messages(2)), ChatScrollState::bottom(false));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].table, ChatRowTableChange::full());
  EXPECT_EQ(ids(first[0].rowSet.rows),
            (std::vector<std::string>{"divider-0", "msg-m0-content-c", "msg-m1-content-c",
                                      "bottom-tail"}));
  EXPECT_EQ(first[0].rowSet.spacing, 4);
  EXPECT_EQ(first[0].viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});

  const auto measured = measurer_.count;
  const auto again = store_.submit(timeline(messages(2)), std::nullopt);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].table, ChatRowTableChange::none());
  EXPECT_TRUE(again[0].updated.empty());
  EXPECT_FALSE(again[0].viewport);
  EXPECT_EQ(again[0].rowSet.rows.size(), 4u);
  EXPECT_EQ(measurer_.count, measured) << "equal plans at the same width are not measured";
}

TEST_F(ChatRowStoreTest, AppendingAPartInsertsItAndListsTheChangedRows) {
  auto before = messages(3);
  (void)store_.submit(timeline(before), std::nullopt);
  before[2].content[0] = text("c", "changed");
  before[2].content.push_back(text("d", "new part"));
  const auto changeSets = store_.submit(timeline(before), std::nullopt);
  ASSERT_EQ(changeSets.size(), 1u);
  EXPECT_EQ(changeSets[0].table, ChatRowTableChange::incremental({}, {4}));
  EXPECT_EQ(changeSets[0].updated, std::vector<int>{3});
}

TEST_F(ChatRowStoreTest, TwoPhaseFillShowsTheViewportFirstThenInsertsTheRest) {
  // 19 messages give 21 plans: the divider, 19 rows of 30 and the tail of 14.
  store_.setViewportHeight(100);
  const auto changeSets = store_.submit(timeline(messages(19)), ChatScrollState::bottom(false));
  ASSERT_EQ(changeSets.size(), 2u);
  EXPECT_EQ(changeSets[0].table, ChatRowTableChange::full());
  EXPECT_EQ(changeSets[0].rowSet.rows.size(), 4u) << "14 + 30 + 30 + 30 = 104 covers 100";
  EXPECT_EQ(changeSets[0].viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});
  std::vector<int> inserted;
  for (int index = 0; index < 17; ++index) inserted.push_back(index);
  EXPECT_EQ(changeSets[1].table, ChatRowTableChange::incremental({}, inserted));
  EXPECT_EQ(changeSets[1].rowSet.rows.size(), 21u);
  EXPECT_TRUE(changeSets[1].updated.empty());
  EXPECT_FALSE(changeSets[1].viewport);
}

TEST(ChatRowStoreTwoPhase, NeedsMoreThanTwentyPlansAViewportAndAnEmptyStore) {
  const struct {
    const char* name;
    int messageCount;
    double viewportHeight;
    double covered;
    std::size_t changeSets;
  } cases[] = {
      {"20 plans", 18, 100, 0, 1},
      {"21 plans", 19, 100, 0, 2},
      {"no viewport height", 19, 0, 0, 1},
      {"negative viewport height", 19, -5, 0, 1},
      {"rows never cover the viewport", 19, 10'000, 0, 1},
      {"exactly covered: 14 + 3 x 30", 19, 104, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMeasurer measurer;
    ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
    store.setViewportHeight(c.viewportHeight);
    const auto changeSets = store.submit(timeline(messages(c.messageCount)), std::nullopt);
    ASSERT_EQ(changeSets.size(), c.changeSets);
    EXPECT_EQ(changeSets[0].table, ChatRowTableChange::full());
    EXPECT_EQ(changeSets.back().rowSet.rows.size(), static_cast<std::size_t>(c.messageCount + 2));
    if (c.viewportHeight == 104) {
      EXPECT_EQ(changeSets[0].rowSet.rows.size(), 4u);
    }
  }
}

TEST(ChatRowStoreDiff, ReloadsFullyPastFiftyChangesOrTheRowCount) {
  // 38 messages give 40 rows. Replacing k messages with new ids removes k rows and inserts k.
  const struct {
    int replaced;
    int dirty;
    bool isFull;
  } cases[] = {{25, 1, true}, {25, 0, false}, {20, 10, false}, {20, 11, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.replaced << " replaced, " << c.dirty << " dirty");
    FakeMeasurer measurer;
    ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
    auto list = messages(38);
    (void)store.submit(timeline(list), std::nullopt);
    for (int index = 0; index < c.replaced; ++index) {
      list[static_cast<std::size_t>(index)].id = MessageID("new" + std::to_string(index));
    }
    for (int index = 0; index < c.dirty; ++index) {
      list[static_cast<std::size_t>(37 - index)].content[0] = text("c", "edited");
    }
    const auto changeSet = store.submit(timeline(list), std::nullopt).at(0);
    if (c.isFull) {
      EXPECT_EQ(changeSet.table, ChatRowTableChange::full());
      EXPECT_TRUE(changeSet.updated.empty());
    } else {
      EXPECT_NE(changeSet.table, ChatRowTableChange::full());
      EXPECT_EQ(changeSet.updated.size(), static_cast<std::size_t>(c.dirty));
    }
  }
}

TEST_F(ChatRowStoreTest, WidthChangesMeasureOnlyWhatTheSnappedWidthAffects) {
  FakeMeasurer::HeightOf byWidth = [](const RowPlan& plan, double width) {
    return plan.getIf<RowPlan::Text>() ? 10000 / width : 14;
  };
  FakeMeasurer measurer(byWidth);
  ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
  EXPECT_FALSE(store.setWidth(500)) << "nothing submitted yet";
  EXPECT_EQ(store.effectiveWidth(), 456);
  (void)store.submit(timeline(messages(3)), std::nullopt);
  EXPECT_FALSE(store.setWidth(501)) << "same snapped width";

  const auto live = store.setWidth(600, {ChatRowID("msg-m1-content-c")});
  ASSERT_TRUE(live);
  EXPECT_EQ(live->table, ChatRowTableChange::none());
  EXPECT_EQ(live->updated, std::vector<int>{2});
  EXPECT_FALSE(store.setWidth(600, {ChatRowID("msg-m1-content-c")})) << "same raw width";
  EXPECT_FALSE(store.setWidth(603, {ChatRowID("msg-m1-content-c")})) << "same snapped width";

  const auto caughtUp = store.setWidth(603);
  ASSERT_TRUE(caughtUp);
  EXPECT_EQ(caughtUp->updated, (std::vector<int>{1, 3})) << "the rows the live resize skipped";
  EXPECT_FALSE(caughtUp->viewport);
}

TEST_F(ChatRowStoreTest, ToggleRecordsAnExplicitChoiceAndKeepsTheCardInPlace) {
  auto list = std::vector<ChatMessage>{
      message("a", ChatRole::assistant, {tool("e1", "edit"), tool("b1", "bash")})};
  (void)store_.submit(timeline(list), std::nullopt);
  const auto keepCard = [](const std::string& card) {
    return ChatViewportUpdate{ChatScrollState::saveVisible(
        ChatSavingSide::around(ChatRowID(card), ChatAnchorEdge::top), false)};
  };

  const auto collapsed = store_.toggleToolExpansion(ChatActivityID("e1"));
  ASSERT_TRUE(collapsed);
  EXPECT_TRUE(store_.collapsedToolIDs().contains(ChatActivityID("e1")));
  EXPECT_EQ(collapsed->viewport, keepCard("tool-e1"));
  EXPECT_EQ(collapsed->updated, std::vector<int>{1});
  EXPECT_EQ(collapsed->table, ChatRowTableChange::none());

  (void)store_.toggleToolExpansion(ChatActivityID("e1"));
  EXPECT_TRUE(store_.expandedToolIDs().contains(ChatActivityID("e1")));
  EXPECT_FALSE(store_.collapsedToolIDs().contains(ChatActivityID("e1")));

  const auto bash = store_.toggleToolExpansion(ChatActivityID("b1"));
  ASSERT_TRUE(bash);
  EXPECT_TRUE(store_.expandedToolIDs().contains(ChatActivityID("b1")));
  EXPECT_EQ(bash->viewport, keepCard("tool-b1"));

  EXPECT_FALSE(store_.toggleToolExpansion(ChatActivityID("unknown")));
  EXPECT_EQ(store_.expandedToolIDs().size(), 2u);

  // A call that leaves the timeline loses its choice, and comes back in its default state.
  (void)store_.submit(timeline({message("a", ChatRole::assistant, {tool("e1", "edit")})}),
                      std::nullopt);
  EXPECT_FALSE(store_.expandedToolIDs().contains(ChatActivityID("b1")));
  EXPECT_TRUE(store_.expandedToolIDs().contains(ChatActivityID("e1")));
}

TEST_F(ChatRowStoreTest, ARepeatedIdentityKeepsTheFirstPlanOnly) {
  // A message whose id is "root" plans its branch control as "branch-root", as the root fork
  // does.
  auto forked = ChatTimeline::fromMessages(
      {message("root", ChatRole::user, {text("c", "hi")})}, false, std::nullopt,
      {ChatBranchFork{std::nullopt, BranchID("b"), {BranchID("b")}},
       ChatBranchFork{MessageID("root"), BranchID("x"), {BranchID("x")}}});
  const auto changeSets =
      store_.submit(std::make_shared<const ChatTimeline>(std::move(forked)), std::nullopt);
  EXPECT_EQ(ids(changeSets.at(0).rowSet.rows),
            (std::vector<std::string>{"branch-root", "divider-0", "msg-root-content-c",
                                      "bottom-tail"}));
}

}  // namespace
}  // namespace brivel::chat
