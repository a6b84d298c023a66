/*
 * Feeds small timelines to a row store whose measurer counts its calls, then checks the change
 * sets that come back: how the table changes, which rows are updated and where to scroll. A
 * timeline becomes row plans, plans are measured into rows, and the store compares the result with
 * the rows it already holds, so the order of calls within a test matters. The counts matter too,
 * since laying everything out again could give the same rows.
 */
#include "chat/rows/chat_row_store.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"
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
  // The expected widths agree with taking 40 off, capping at 760 and rounding down to a multiple
  // of 8, with zero as the floor: 500 gives 460 and then 456, 1000 gives 960 and is capped, 47
  // gives 7 and ends at 0.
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
  EXPECT_EQ(first.table, ChatRowTableChange::full());
  EXPECT_EQ(ids(first.rowSet.rows),
            (std::vector<std::string>{"divider-0", "msg-m0-content-c", "msg-m1-content-c",
                                      "bottom-tail"}));
  EXPECT_EQ(first.rowSet.spacing, 4);
  EXPECT_EQ(first.viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});

  // The second timeline is built from scratch, so the store has to find the plans equal by value;
  // the saved count shows that it then measures nothing.
  const auto measured = measurer_.count;
  const auto again = store_.submit(timeline(messages(2)), std::nullopt);
  EXPECT_EQ(again.table, ChatRowTableChange::none());
  EXPECT_TRUE(again.updated.empty());
  EXPECT_FALSE(again.viewport);
  EXPECT_EQ(again.rowSet.rows.size(), 4u);
  EXPECT_EQ(measurer_.count, measured) << "equal plans at the same width are not measured";
}

TEST_F(ChatRowStoreTest, AppendingAPartInsertsItAndListsTheChangedRows) {
  auto before = messages(3);
  (void)store_.submit(timeline(before), std::nullopt);
  // The rows so far are the divider at 0, the messages at 1 to 3 and the tail at 4. Editing part c
  // marks row 3 as updated, and part d goes in at 4. The tail moves to 5 but is not listed,
  // because its content stays the same.
  before[2].content[0] = text("c", "changed");
  before[2].content.push_back(text("d", "new part"));
  const auto changeSet = store_.submit(timeline(before), std::nullopt);
  EXPECT_EQ(changeSet.table, ChatRowTableChange::incremental({}, {4}));
  EXPECT_EQ(changeSet.updated, std::vector<int>{3});
}

TEST_F(ChatRowStoreTest, FirstFillLaysOutTheViewportAloneThenTheRestAScreenAtATime) {
  // 19 messages give 21 plans: the divider, 19 rows of 30 and the tail of 14.
  store_.setViewportHeight(100);
  // The fill works upwards from the bottom: the tail and two messages come to 14 + 4 + 30 + 4 + 30
  // = 82, short of 100, and a third message makes 116. The viewport height has to be set before
  // this submit, which uses it to decide where to stop.
  const auto first = store_.submit(timeline(messages(19)), ChatScrollState::bottom(false));
  EXPECT_EQ(measurer_.count, 4) << "14 + 30 + 30 + 30 with spacing covers 100; nothing above";
  EXPECT_EQ(first.table, ChatRowTableChange::full());
  EXPECT_EQ(ids(first.rowSet.rows), (std::vector<std::string>{"msg-m16-content-c",
                                                              "msg-m17-content-c",
                                                              "msg-m18-content-c", "bottom-tail"}));
  EXPECT_EQ(first.viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});
  EXPECT_TRUE(store_.hasUnmeasuredPlans());

  // Each later step lays out about a screen above the rows held and inserts it at the top.
  std::vector<std::size_t> insertedPerStep;
  auto rows = first.rowSet.rows;
  while (auto earlier = store_.measureEarlier()) {
    const auto inserted = earlier->rowSet.rows.size() - rows.size();
    std::vector<int> positions(inserted);
    for (std::size_t index = 0; index < inserted; ++index) positions[index] = static_cast<int>(index);
    EXPECT_EQ(earlier->table, ChatRowTableChange::incremental({}, positions));
    EXPECT_FALSE(earlier->viewport);
    // Rows already held move down by the number inserted. They are compared as pointers, so a row
    // laid out again with equal values would fail here as well.
    for (std::size_t index = 0; index < rows.size(); ++index) {
      EXPECT_EQ(earlier->rowSet.rows[inserted + index], rows[index]) << "the rows shown stay";
    }
    insertedPerStep.push_back(inserted);
    rows = earlier->rowSet.rows;
  }
  // After the first fill 17 plans wait: messages 0 to 15 and the divider. Three rows with their
  // gaps make 3 x 34 = 102, enough for a viewport of 100, so five steps take 15 and the last one
  // gets message 0 and the divider.
  EXPECT_EQ(insertedPerStep, (std::vector<std::size_t>{3, 3, 3, 3, 3, 2}));
  EXPECT_FALSE(store_.hasUnmeasuredPlans());
  EXPECT_EQ(measurer_.count, 21) << "every row laid out once";

  FakeMeasurer wholeMeasurer;
  ChatRowStore whole(1000, 4, wholeMeasurer, ChatCalendar::fixedOffset({}));
  const auto all = whole.submit(timeline(messages(19)), ChatScrollState::bottom(false));
  EXPECT_EQ(ids(rows), ids(all.rowSet.rows));
}

TEST(ChatRowStoreViewportFirst, NeedsAViewportAnEmptyStoreAndNoJumpToTheTop) {
  // The spacing is 0 here. For a viewport of 50, the tail and one message make 44, which is short,
  // and a second message makes 74, hence three rows. At 104 four rows fit exactly and no fifth is
  // laid out, so reaching the height is enough. Where 21 rows are expected, the whole list is laid
  // out at once and nothing is left to wait.
  const struct {
    const char* name;
    int messageCount;
    double viewportHeight;
    std::optional<ChatScrollState> scrollState;
    std::size_t firstRows;
  } cases[] = {
      {"a few plans: 14 + 30 + 30 covers 50", 3, 50, ChatScrollState::bottom(false), 3},
      {"21 plans", 19, 100, ChatScrollState::bottom(false), 4},
      {"no scroll request", 19, 100, std::nullopt, 4},
      {"exactly covered: 14 + 3 x 30", 19, 104, ChatScrollState::bottom(false), 4},
      {"no viewport height", 19, 0, ChatScrollState::bottom(false), 21},
      {"negative viewport height", 19, -5, ChatScrollState::bottom(false), 21},
      {"rows never cover the viewport", 19, 10'000, ChatScrollState::bottom(false), 21},
      {"the view goes to the top", 19, 100, ChatScrollState::top(), 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMeasurer measurer;
    ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
    store.setViewportHeight(c.viewportHeight);
    const auto changeSet = store.submit(timeline(messages(c.messageCount)), c.scrollState);
    EXPECT_EQ(changeSet.table, ChatRowTableChange::full());
    EXPECT_EQ(changeSet.rowSet.rows.size(), c.firstRows);
    EXPECT_EQ(measurer.count, static_cast<int>(c.firstRows));
    // Starting from the first count covers the cases where nothing waits and the loop body never
    // runs.
    std::size_t rows = c.firstRows;
    while (auto earlier = store.measureEarlier()) rows = earlier->rowSet.rows.size();
    EXPECT_EQ(rows, static_cast<std::size_t>(c.messageCount + 2));
  }
}

TEST_F(ChatRowStoreTest, ChangesWhileRowsAboveWaitKeepThemWaitingAndTheRowsShown) {
  store_.setViewportHeight(100);
  auto list = messages(19);
  const auto first = store_.submit(timeline(list), ChatScrollState::bottom(false));
  ASSERT_EQ(first.rowSet.rows.size(), 4u);
  // A new message at the bottom and an older page in front: the rows shown stay, the new one is
  // laid out, and what lies above the rows shown still waits.
  list.push_back(rows_testing::message("m19", ChatRole::assistant, {text("c", "new")}));
  list.insert(list.begin(), rows_testing::message("early", ChatRole::user, {text("c", "old")}));
  const auto measured = measurer_.count;
  // Messages 16 to 18 are shown at 0 to 2 and the tail at 3, so m19 goes in at 3. Positions count
  // only the rows held: the older message in front is neither inserted nor measured yet, which
  // keeps the extra work to one measurement.
  const auto changed = store_.submit(timeline(list), std::nullopt);
  EXPECT_EQ(measurer_.count, measured + 1);
  EXPECT_EQ(changed.table, ChatRowTableChange::incremental({}, {3}));
  EXPECT_EQ(changed.rowSet.rows.size(), 5u);
  std::size_t rows = 0;
  while (auto earlier = store_.measureEarlier()) rows = earlier->rowSet.rows.size();
  EXPECT_EQ(rows, 23u);
  EXPECT_EQ(measurer_.count, 23);
}

TEST(ChatRowStoreDiff, ReloadsFullyPastFiftyChangesOrTheRowCount) {
  // 38 messages give 40 rows. Replacing k messages with new ids removes k rows and inserts k.
  const struct {
    int replaced;
    int dirty;
    bool isFull;
  } cases[] = {{25, 1, true}, {25, 0, false}, {20, 10, false}, {20, 11, true}};
  // A replaced message costs two changes, a removal and an insertion, and an edited one costs one.
  // So 25 replaced make 50 and stay incremental, while one edit more makes 51 and reloads; 20
  // replaced with 10 or 11 edited land on the same two sums. Fifty already exceeds the 40 rows, so
  // a smaller row count does not lower the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.replaced << " replaced, " << c.dirty << " dirty");
    FakeMeasurer measurer;
    ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
    auto list = messages(38);
    (void)store.submit(timeline(list), std::nullopt);
    for (int index = 0; index < c.replaced; ++index) {
      list[static_cast<std::size_t>(index)].id = MessageID("new" + std::to_string(index));
    }
    // Edits run backwards from the last message and replacements forwards from the first, so no
    // message gets both: 20 replaced and 11 edited touch indices 0 to 19 and 27 to 37.
    for (int index = 0; index < c.dirty; ++index) {
      list[static_cast<std::size_t>(37 - index)].content[0] = text("c", "edited");
    }
    const auto changeSet = store.submit(timeline(list), std::nullopt);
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
  // Text gets lower as the width grows, about 21.9 at 456 and 17.9 at 560, so a message measured
  // again shows up as updated. The divider and the tail stay at 14 and do not.
  FakeMeasurer::HeightOf byWidth = [](const RowPlan& plan, double width) {
    return plan.getIf<RowPlan::Text>() ? 10000 / width : 14;
  };
  FakeMeasurer measurer(byWidth);
  ChatRowStore store(1000, 0, measurer, ChatCalendar::fixedOffset({}));
  // The call reports no change while there are no rows, yet the new width is kept: effectiveWidth
  // already gives 456.
  EXPECT_FALSE(store.setWidth(500)) << "nothing submitted yet";
  EXPECT_EQ(store.effectiveWidth(), 456);
  (void)store.submit(timeline(messages(3)), std::nullopt);
  EXPECT_FALSE(store.setWidth(501)) << "same snapped width";

  // 600 snaps to 560, but the set passed in limits the work to m1 at row 2. Rows 1 and 3 keep
  // their heights for 456, and the store has to remember that they are behind.
  const auto live = store.setWidth(600, {ChatRowID("msg-m1-content-c")});
  ASSERT_TRUE(live);
  EXPECT_EQ(live->table, ChatRowTableChange::none());
  EXPECT_EQ(live->updated, std::vector<int>{2});
  EXPECT_FALSE(store.setWidth(600, {ChatRowID("msg-m1-content-c")})) << "same raw width";
  EXPECT_FALSE(store.setWidth(603, {ChatRowID("msg-m1-content-c")})) << "same snapped width";

  // 603 snaps to 560 too, yet a change comes back: without a set of rows the call catches up on
  // those still measured for 456. Row 2 is already right and is not listed.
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

  // An edit card starts out expanded and a bash card collapsed, so the first toggle puts e1 in the
  // collapsed set and b1 in the expanded one. Toggling e1 back moves it to the other set instead
  // of erasing the choice.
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
  // Both forks plan a row with the id branch-root. The one that comes first, ahead of the divider,
  // is kept and the later one dropped, so an id names a single row.
  const auto changeSet =
      store_.submit(std::make_shared<const ChatTimeline>(std::move(forked)), std::nullopt);
  EXPECT_EQ(ids(changeSet.rowSet.rows),
            (std::vector<std::string>{"branch-root", "divider-0", "msg-root-content-c",
                                      "bottom-tail"}));
}

}  // namespace
}  // namespace brivel::chat

namespace brivel::chat {
namespace {

// The same timeline with every sealed message copied into a list of its own, which a store can
// only reconcile in full.
std::shared_ptr<const ChatTimeline> rebuilt(const ChatTimeline& timeline) {
  std::vector<ChatMessage> sealed;
  for (const auto& message : timeline.sealedMessages) sealed.push_back(*message);
  auto copy = timeline;
  copy.sealedMessages = ChatMessageList::of(std::move(sealed));
  return std::make_shared<const ChatTimeline>(std::move(copy));
}

// Heights are compared as well as ids, because a stale row keeps its id. ASSERT_EQ leaves this
// helper when the ids differ, so the loop can index both lists by the same position.
void expectSameChangeSet(const ChatRowChangeSet& fast, const ChatRowChangeSet& full) {
  EXPECT_EQ(fast.table, full.table);
  EXPECT_EQ(fast.updated, full.updated);
  EXPECT_EQ(fast.viewport, full.viewport);
  ASSERT_EQ(ids(fast.rowSet.rows), ids(full.rowSet.rows));
  for (std::size_t index = 0; index < fast.rowSet.rows.size(); ++index) {
    EXPECT_EQ(fast.rowSet.rows[index]->heightValue, full.rowSet.rows[index]->heightValue);
  }
}

TEST(ChatRowStoreStreaming, StreamingStepsMatchAFullRebuild) {
  using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
  const std::vector<std::pair<bool, agent::AgentEvent>> events = {
      {true, prompted("t1", {"Hi there, a longer prompt"})},
      {false, contentDelta("t1", "L", "B", "one ")},
      {false, contentDelta("t1", "L", "B", "two")},
      {false, toolStarted("t1", "c", "edit")},
      {false, toolUpdated("c", agent::ToolCallUpdate::textDelta("out"))},
      {false, contentDelta("t1", "L2", "B", "after the tool")},
      {false, contentDelta("t1", "L2", "B", ", more")},
      {true, turnEnded("t1")},
      {true, prompted("t2", {"Again"})},
      {false, reasoningDelta("t2", "M", "R", "hmm")},
      {false, contentDelta("t2", "M", "B", "yes")},
      {false, turnEnded("t2", agent::TurnEndReason::interrupted())},
  };
  int64_t now = 86'400'000 - 3;  // the second turn streams into the next day
  // The clock moves one millisecond per reading: the first three readings are the end of day 0 and
  // the fourth, 86,400,000, is the start of day 1.
  ChatTimelineReducer reducer([&now] { return now++; });
  // Height follows text length and width, so lost text or a stale width shows in the comparison.
  // The 25 characters of the first prompt give 20 + 16 = 36 at the snapped width 760 and 20 + 19 =
  // 39 at 656, where the resize to 700 ends up.
  FakeMeasurer::HeightOf heights = [](const RowPlan& plan, double width) {
    if (const auto* text = plan.getIf<RowPlan::Text>()) {
      return 20.0 + std::floor(static_cast<double>(text->text.size()) * 500 / width);
    }
    return FakeMeasurer::defaultHeight(plan, width);
  };
  FakeMeasurer fastMeasurer(heights);
  FakeMeasurer fullMeasurer(heights);
  ChatRowStore fast(1000, 0, fastMeasurer, ChatCalendar::fixedOffset({}));
  ChatRowStore full(1000, 0, fullMeasurer, ChatCalendar::fixedOffset({}));
  int durableCount = 0;
  for (std::size_t step = 0; step < events.size(); ++step) {
    SCOPED_TRACE(step);
    const auto& [isDurable, event] = events[step];
    auto timeline = isDurable
                        ? reducer.applyDurable(entry("e" + std::to_string(++durableCount), event))
                        : reducer.applyDelta(event);
    ASSERT_TRUE(timeline);
    expectSameChangeSet(fast.submit(timeline, ChatScrollState::bottom(false)),
                        full.submit(rebuilt(*timeline), ChatScrollState::bottom(false)));
    if (step == 4) {
      // The user collapses the streaming edit card.
      const auto fastToggle = fast.toggleToolExpansion(ChatActivityID("c"));
      const auto fullToggle = full.toggleToolExpansion(ChatActivityID("c"));
      ASSERT_TRUE(fastToggle && fullToggle);
      expectSameChangeSet(*fastToggle, *fullToggle);
    }
    if (step == 5) {
      // A live resize measures only the user's row; the stream must not leave the others behind.
      const std::unordered_set<ChatRowID> visible = {ChatRowID("msg-user-t1-content-user-user-t1-0")};
      const auto fastResize = fast.setWidth(700, visible);
      const auto fullResize = full.setWidth(700, visible);
      ASSERT_TRUE(fastResize && fullResize);
      expectSameChangeSet(*fastResize, *fullResize);
    }
  }
  // Equal counts show that the two stores did the same amount of layout, which equal heights alone
  // would not reveal.
  EXPECT_EQ(fastMeasurer.count, fullMeasurer.count);
}

}  // namespace
}  // namespace brivel::chat
