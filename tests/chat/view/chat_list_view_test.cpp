/*
 * Drives a ChatListView through updates and synthetic input and checks where its rows land, what
 * it reports and what a press, drag or copy asks for. Helper functions build row snapshots and
 * wrap them in a ChatViewUpdate; the fixture owns a shown 400 by 300 view and records its follow
 * changes and hits. Positions are read in two ways: rowRect gives a row's place in the viewport,
 * while clipMinY is the distance scrolled up from the bottom, so 0 means the newest row is in
 * view. Events are sent synchronously, so their direct effects can be checked at once; animations
 * and the settled width need qWaitFor, which runs the event loop.
 */
#include "chat/view/chat_list_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "../text/qt_application.hpp"
#include "chat/markdown/text_row_layout.hpp"
#include "chat/rows/chat_row.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/scroll_to_bottom_button.hpp"
#include "chat/view/text_item_view.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

// Goes into both the view and the updates built here. With it, a 50-point row takes 56 points of
// the list, the pitch behind most of the numbers below.
constexpr double kListSpacing = 6;

// A row with a fixed height and no text, so layout tests get exact positions that do not depend on
// fonts.
ChatRowSnapshotPtr spacerRow(const std::string& id, double height) {
  return std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID(id), RowContent::Spacer{height}, height, {}});
}

// Ids are the prefix plus the index, such as r0 to r199. Tests that mix lists use another prefix
// to keep ids distinct, and one test reads the index back out of the id.
std::vector<ChatRowSnapshotPtr> spacerRows(const std::string& prefix, int count, double height) {
  std::vector<ChatRowSnapshotPtr> rows;
  for (int i = 0; i < count; ++i) rows.push_back(spacerRow(prefix + std::to_string(i), height));
  return rows;
}

// Replaces the whole table. Without a state the update carries no viewport part at all, which is
// different from asking for the bottom.
ChatViewUpdate fullUpdate(std::vector<ChatRowSnapshotPtr> rows,
                          std::optional<ChatScrollState> state) {
  ChatViewUpdate update;
  update.table = ChatTableUpdate{ChatTableUpdate::Full{std::move(rows)}};
  if (state) update.viewport = ChatViewportUpdate{*state};
  update.spacing = kListSpacing;
  return update;
}

// Takes the complete list as it stands after the change. Removed indices count in the old list and
// inserted ones in the new list: going from A, B, C to B, C, D is removed 0 and inserted 2.
ChatViewUpdate incrementalUpdate(std::vector<ChatRowSnapshotPtr> rows, std::vector<int> removed,
                                 std::vector<int> inserted, std::optional<ChatScrollState> state) {
  ChatViewUpdate update;
  update.table = ChatTableUpdate{
      ChatTableUpdate::Incremental{std::move(rows), std::move(removed), std::move(inserted)}};
  if (state) update.viewport = ChatViewportUpdate{*state};
  update.spacing = kListSpacing;
  return update;
}

const auto kBottom = ChatScrollState::bottom(false);
// These two ask for the rows on screen to stay where they are while others change. The tests use
// the lower side when rows below the screen arrive or grow, and the upper side when earlier rows
// are put in front.
const auto kKeepLower = ChatScrollState::saveVisible(ChatSavingSide::lower(), false);
const auto kKeepUpper = ChatScrollState::saveVisible(ChatSavingSide::upper(), false);

// A base class rather than a member: bases are constructed before members, so the application
// exists by the time the fixture builds view_.
struct WithListApplication {
  WithListApplication() { testing::ensureApplication<QApplication>(); }
};

// Shared by the list tests. The view is shown in the constructor, before the two callbacks are
// installed, so whatever showing it reports is not recorded.
class ChatListViewTest : private WithListApplication, public ::testing::Test {
 protected:
  ChatListViewTest() : view_(kListSpacing) {
    view_.resize(400, 300);
    view_.show();
    view_.onFollowingBottomChanged = [this](bool value) { followChanges_.push_back(value); };
    view_.onHit = [this](const ChatRowID& id, const ChatRowAction& action) {
      hits_.emplace_back(id, action);
    };
  }

  double viewportHeight() { return view_.viewport()->height(); }
  // Throws when the view does not hold the row, which fails the test instead of giving a made-up
  // position.
  double topOf(const std::string& id) { return view_.rowRect(ChatRowID(id)).value().top(); }

  // Goes straight to the view, past window focus, and has been handled when the call returns.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&view_, &event);
  }
  // The point is in the target's own coordinates. Press and move report the left button as held;
  // release does not, because Qt's buttons state leaves out the button just let go.
  void mouse(QEvent::Type type, QWidget* target, QPoint point) {
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
    QApplication::sendEvent(target, &event);
  }

  // Qt counts 120 units of angle to a notch, and a positive angle scrolls up, which here raises
  // clipMinY. The viewport is the target, since it is the widget under the pointer.
  void wheel(int notches) {
    QWheelEvent event(QPointF(50, 50), view_.viewport()->mapToGlobal(QPointF(50, 50)), {},
                      {0, 120 * notches}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.viewport(), &event);
  }

  ChatListView view_;
  std::vector<bool> followChanges_;
  std::vector<std::pair<ChatRowID, ChatRowAction>> hits_;
};

TEST_F(ChatListViewTest, AFullLoadShowsTheNewestRowAtTheBottom) {
  view_.apply(fullUpdate(spacerRows("r", 200, 50), kBottom));
  // 200 rows of 50 points and the 199 gaps between them: 10000 + 1194 = 11194. There is no gap
  // after the last row.
  EXPECT_DOUBLE_EQ(view_.contentHeight(), 200 * 50 + 199 * kListSpacing);
  EXPECT_EQ(view_.clipMinY(), 0);
  EXPECT_TRUE(view_.isFollowingBottom());
  EXPECT_DOUBLE_EQ(view_.rowRect(ChatRowID("r199"))->bottom(), viewportHeight());
  const auto visible = view_.visibleRowIDs();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back(), ChatRowID("r199"));
  // Counted from the bottom, the sixth row spans 280 to 330 points, so the 300-point edge cuts it
  // and it still counts as visible.
  EXPECT_EQ(visible.size(), 6u);  // 300 points of 56-point rows meet six of them
  EXPECT_EQ(view_.verticalScrollBar()->value(), view_.verticalScrollBar()->maximum());

  // A short transcript sits at the bottom of the viewport and cannot scroll.
  view_.apply(fullUpdate(spacerRows("s", 2, 50), kBottom));
  EXPECT_DOUBLE_EQ(view_.rowRect(ChatRowID("s1"))->bottom(), viewportHeight());
  // Two rows take 106 points of the 300, so the scrolling range is empty and a request for 500 is
  // clamped to 0.
  view_.scrollClip(500);
  EXPECT_EQ(view_.clipMinY(), 0);
}

TEST_F(ChatListViewTest, WheelAndKeysScrollAndEndFollowing) {
  // The engine lays out only the rows it hears are near the screen: every jump is reported.
  std::vector<double> reported;
  view_.onViewportPositionChange = [&](double clipMinY) { reported.push_back(clipMinY); };
  view_.apply(fullUpdate(spacerRows("r", 200, 50), kBottom));
  wheel(1);
  const double oneNotch = view_.clipMinY();
  EXPECT_GT(oneNotch, 0);
  EXPECT_TRUE(view_.isFollowingBottom());  // still within 96 points
  // The second notch is as long as the first. One must stay within 96 points and two must pass it,
  // so this holds only for a notch of more than 48 and at most 96 points.
  wheel(1);
  EXPECT_DOUBLE_EQ(view_.clipMinY(), 2 * oneNotch);
  EXPECT_GT(view_.clipMinY(), 96);
  EXPECT_FALSE(view_.isFollowingBottom());
  ASSERT_FALSE(followChanges_.empty());
  EXPECT_FALSE(followChanges_.back());

  const double beforePage = view_.clipMinY();
  key(Qt::Key_PageUp);
  // Adding the scroll bar's own page step keeps the check right for whatever step the view sets.
  // The arrow key below adds a fixed 20 points.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), beforePage + view_.verticalScrollBar()->pageStep());
  key(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(view_.clipMinY(), beforePage + view_.verticalScrollBar()->pageStep() + 20);
  key(Qt::Key_Home);
  // The largest clip is the content height less one viewport. Row r0 then sits exactly at 0, so
  // there is no margin above the first row.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), view_.contentHeight() - viewportHeight());
  EXPECT_DOUBLE_EQ(topOf("r0"), 0);
  ASSERT_FALSE(reported.empty());
  // Keys must report through the same callback as the wheel, and the last value reported must be
  // the final clip, not one from before the jump.
  EXPECT_DOUBLE_EQ(reported.back(), view_.clipMinY());
  key(Qt::Key_End);
  EXPECT_EQ(view_.clipMinY(), 0);
  EXPECT_TRUE(view_.isFollowingBottom());
  EXPECT_TRUE(followChanges_.back());
  EXPECT_EQ(reported.back(), 0);
}

TEST_F(ChatListViewTest, NewOutputFollowsAtTheBottomAndLeavesAScrolledScreenStill) {
  auto rows = spacerRows("r", 50, 50);
  view_.apply(fullUpdate(rows, kBottom));
  // Streaming while at the bottom: the host asks for the bottom, the newest row stays in view.
  for (int i = 0; i < 5; ++i) {
    rows.push_back(spacerRow("new" + std::to_string(i), 80));
    // The row is already in the list, so its index in the new list is the size less one.
    view_.apply(incrementalUpdate(rows, {}, {static_cast<int>(rows.size()) - 1}, kBottom));
    EXPECT_EQ(view_.clipMinY(), 0);
    EXPECT_DOUBLE_EQ(view_.rowRect(rows.back()->id)->bottom(), viewportHeight());
  }

  view_.scrollClip(1000);
  ASSERT_FALSE(view_.isFollowingBottom());
  // Ids and tops are noted before the updates. Equal clip values would not be enough, because the
  // clip has to change for the rows to stay where they are.
  const auto visible = view_.visibleRowIDs();
  std::vector<double> tops;
  for (const auto& id : visible) tops.push_back(view_.rowRect(id)->top());
  // Streaming while scrolled up: a new 80-point row below, and a row below the screen grows.
  rows.push_back(spacerRow("late", 80));
  view_.apply(incrementalUpdate(rows, {}, {static_cast<int>(rows.size()) - 1}, kKeepLower));
  // The clip is measured from the bottom, so content added below the screen has to raise it by its
  // height and one gap: 1000 + 80 + 6 = 1086.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), 1000 + 80 + kListSpacing);
  ChatViewUpdate grow;
  grow.spacing = kListSpacing;
  // A row update gives the index, the id, the snapshot held so far and the one to replace it. The
  // table itself is untouched, so no indices shift.
  grow.rows.push_back({static_cast<int>(rows.size()) - 1,
                       ChatRowID("late"),
                       rows.back(),
                       spacerRow("late", 200),
                       true,
                       {}});
  grow.viewport = ChatViewportUpdate{kKeepLower};
  view_.apply(grow);
  // Only the growth of 120 is added to the 1086 reached before, giving 1206. The gap was already
  // counted when the row was inserted.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), 1000 + 200 + kListSpacing);
  EXPECT_EQ(view_.visibleRowIDs(), visible);
  for (std::size_t i = 0; i < visible.size(); ++i) {
    SCOPED_TRACE(visible[i].raw());
    EXPECT_DOUBLE_EQ(view_.rowRect(visible[i])->top(), tops[i]);
  }
}

TEST_F(ChatListViewTest, PrependingEarlierRowsKeepsTheScreenStill) {
  auto rows = spacerRows("r", 40, 50);
  view_.apply(fullUpdate(rows, kBottom));
  // The content is 40 × 50 + 39 × 6 = 2234 points, so the largest clip is 1934. This stops at
  // 1904, with r0 starting 30 points above the viewport.
  view_.scrollClip(view_.contentHeight() - viewportHeight() - 30);  // near the top
  const auto firstVisible = view_.visibleRowIDs().front();
  const double top = view_.rowRect(firstVisible)->top();
  const double clip = view_.clipMinY();
  int earlierRequests = 0;
  // Installed only after the scroll, which is itself near enough to the top to ask. The count
  // below therefore belongs to the update alone.
  view_.onNeedEarlier = [&] { ++earlierRequests; };

  auto earlier = spacerRows("e", 10, 70);
  earlier.insert(earlier.end(), rows.begin(), rows.end());
  view_.apply(incrementalUpdate(earlier, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kKeepUpper));
  // Rows added above do not change the distance to the bottom, so keeping the screen still means
  // leaving the clip exactly as it was.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), clip);
  EXPECT_EQ(view_.visibleRowIDs().front(), firstVisible);
  EXPECT_DOUBLE_EQ(view_.rowRect(firstVisible)->top(), top);
  // Ten rows of 70 points with their gaps add 760 above the 30 already hidden. At 790 points from
  // the top the view has to ask again, and once only.
  EXPECT_EQ(earlierRequests, 1);  // still within 1600 points of the top

  // A row above the screen changing height moves nothing on it either.
  ChatViewUpdate grow;
  grow.spacing = kListSpacing;
  grow.rows.push_back({2, ChatRowID("e2"), earlier[2], spacerRow("e2", 300), true, {}});
  grow.viewport = ChatViewportUpdate{kKeepLower};
  view_.apply(grow);
  EXPECT_DOUBLE_EQ(view_.rowRect(firstVisible)->top(), top);
  // A row update that names another row than the one at its place changes nothing.
  ChatViewUpdate stale;
  stale.spacing = kListSpacing;
  // Place 3 now holds e3, while the update names r3, as one made before the earlier rows arrived
  // would. Going by the index alone would give e3 a height of 900.
  stale.rows.push_back({3, ChatRowID("r3"), earlier[3], spacerRow("r3", 900), true, {}});
  view_.apply(stale);
  EXPECT_DOUBLE_EQ(view_.rowRect(ChatRowID("e3"))->height(), 70);
  EXPECT_DOUBLE_EQ(view_.rowRect(firstVisible)->top(), top);
}

TEST_F(ChatListViewTest, AnAnchorAroundARowKeepsTheNamedEdgeOrNothing) {
  auto rows = spacerRows("r", 40, 50);
  view_.apply(fullUpdate(rows, kBottom));
  view_.scrollClip(800);
  const double clip = view_.clipMinY();
  // The list runs from top to bottom. At a clip of 800 the viewport starts 1134 points into the
  // content, inside r20, so the third visible row is r22.
  const auto anchored = view_.visibleRowIDs()[2];
  const double top = view_.rowRect(anchored)->top();
  // The anchored row grows by 100: with its top edge kept, it grows downward on screen.
  const auto at = std::stoi(std::string(anchored.raw().substr(1)));
  ChatViewUpdate grow;
  grow.spacing = kListSpacing;
  const auto& previousRow = rows[static_cast<std::size_t>(at)];
  grow.rows.push_back(
      {at, anchored, previousRow, spacerRow(std::string(anchored.raw()), 150), true, {}});
  grow.viewport = ChatViewportUpdate{
      ChatScrollState::saveVisible(ChatSavingSide::around(anchored, ChatAnchorEdge::top), false)};
  view_.apply(grow);
  EXPECT_DOUBLE_EQ(view_.rowRect(anchored)->top(), top);
  EXPECT_DOUBLE_EQ(view_.rowRect(anchored)->height(), 150);
  // The growth pushes all that lies below the kept edge down by 100, so the distance to the bottom
  // grows by the same amount, from 800 to 900.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), clip + 100);

  // An anchor whose row the update removes scrolls nothing, though rows below it left too.
  std::vector<ChatRowSnapshotPtr> fewer(rows.begin(), rows.begin() + 30);
  std::vector<int> removed;
  for (int i = 30; i < 40; ++i) removed.push_back(i);
  const double before = view_.clipMinY();
  // The anchor r35 is among the rows removed, so it has no edge left to hold. Falling back to some
  // other row would move the screen.
  view_.apply(
      incrementalUpdate(fewer, removed, {},
                        ChatScrollState::saveVisible(
                            ChatSavingSide::around(ChatRowID("r35"), ChatAnchorEdge::top), false)));
  // The minimum allows for the shorter content. Thirty rows of at least 50 points make 1674 or
  // more, so the limit is at least 1374 and the clip of 900 stands.
  EXPECT_DOUBLE_EQ(view_.clipMinY(), std::min(before, view_.contentHeight() - viewportHeight()));
}

TEST_F(ChatListViewTest, AClickOnABranchControlAsksForTheNextBranchOnPress) {
  // The current branch is b1 of b1 and b2, so the next one is b2. The first field is the message
  // the branches fork from, and it travels with the action.
  const BranchContent fork{MessageID("base"), BranchID("b1"), {BranchID("b1"), BranchID("b2")}};
  auto branch = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID("branch"), fork, ChatRow::branchControlHeight, {}});
  view_.apply(fullUpdate({spacerRow("above", 50), branch, spacerRow("below", 50)}, kBottom));
  const auto rect = *view_.rowRect(ChatRowID("branch"));
  // Far from the label counts too; spacers answer nothing.
  mouse(QEvent::MouseButtonPress, view_.viewport(), QPoint(5, static_cast<int>(rect.center().y())));
  // Checked before the release is sent: a branch control answers on press, unlike text, whose
  // click waits for the release.
  ASSERT_EQ(hits_.size(), 1u);
  EXPECT_EQ(hits_[0].first, ChatRowID("branch"));
  EXPECT_EQ(hits_[0].second,
            (ChatRowAction{ChatRowAction::SwitchBranch{BranchID("b2"), MessageID("base")}}));
  mouse(QEvent::MouseButtonRelease, view_.viewport(),
        QPoint(5, static_cast<int>(rect.center().y())));
  mouse(QEvent::MouseButtonPress, view_.viewport(),
        view_.rowRect(ChatRowID("below"))->center().toPoint());
  EXPECT_EQ(hits_.size(), 1u);
}

TEST_F(ChatListViewTest, AsksForEarlierHistoryNearTheTop) {
  view_.resize(400, 700);
  view_.apply(fullUpdate({spacerRow("tall", 5000)}, kBottom));
  int requests = 0;
  view_.onNeedEarlier = [&] { ++requests; };
  struct Case {
    double viewportHeight;
    double belowTop;
    bool asks;
  };
  // The cases fit a reach of 1600 points or two viewport heights, whichever is greater. At 700
  // high, 1500 asks and 1700 does not; at 1000 high the reach grows to 2000, so 2000 asks and 2100
  // does not.
  for (const auto& [height, belowTop, asks] : {Case{700, 1500, true}, Case{700, 1700, false},
                                               Case{1000, 2000, true}, Case{1000, 2100, false}}) {
    SCOPED_TRACE(belowTop);
    view_.resize(400, static_cast<int>(height));
    // Reset after the resize, because changing the height can bring the top within reach and cause
    // a request of its own.
    requests = 0;
    // Leaves exactly belowTop points of the 5000-point row above the viewport. For the first case
    // that is a clip of 5000 - 700 - 1500 = 2800.
    view_.scrollClip(5000 - height - belowTop);
    EXPECT_EQ(requests, asks ? 1 : 0);
  }
}

TEST_F(ChatListViewTest, AResizeReportsLiveWidthsWithTheRowsOnScreenThenTheSettledOne) {
  view_.apply(fullUpdate(spacerRows("r", 3, 50), kBottom));
  std::vector<double> live, settled, heights;
  std::unordered_set<ChatRowID> liveIDs;
  view_.onLiveContentWidthChange = [&](double width, const std::unordered_set<ChatRowID>& ids) {
    live.push_back(width);
    liveIDs = ids;
  };
  view_.onContentWidthChange = [&](double width) { settled.push_back(width); };
  view_.onViewportHeightChange = [&](double height) { heights.push_back(height); };
  view_.resize(600, 300);
  view_.resize(700, 300);
  view_.resize(700, 320);
  // Read after the last resize, so it is the width that both callbacks should end on.
  const double width = view_.viewport()->width();  // the window less the scroll bar
  ASSERT_TRUE(QTest::qWaitFor([&] { return !settled.empty() && settled.back() == width; }, test_support::kAnswerBoundMs));
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.back(), width);
  // Three rows and their gaps take 162 points, so all of them are on screen and all are expected
  // in the live report.
  EXPECT_EQ(liveIDs,
            (std::unordered_set<ChatRowID>{ChatRowID("r0"), ChatRowID("r1"), ChatRowID("r2")}));
  // Two of the three resizes change only the width and must not report a height. Exactly one value
  // is expected.
  EXPECT_EQ(heights, std::vector<double>{320});
  // The settled width must arrive once, although several resizes led up to it. A repeat would mean
  // measuring the same width again.
  EXPECT_EQ(std::ranges::count(settled, width), 1);
}

TEST_F(ChatListViewTest, ScrollsToARowAndClampsTheClip) {
  view_.resize(400, 700);
  auto rows = spacerRows("r", 30, 50);
  rows[10] = spacerRow("big", 400);
  view_.apply(fullUpdate(rows, kBottom));
  const ChatRowID big("big");
  view_.apply(fullUpdate(rows, ChatScrollState::item(big, ChatScrollPosition::top, true, 12)));
  // The big row starts 10 × 56 = 560 points into 2024 points of content. To show it 12 below the
  // top edge, the viewport starts at 548, which is a clip of 2024 - 700 - 548 = 776.
  EXPECT_DOUBLE_EQ(view_.rowRect(big)->top(), 12);
  view_.scrollToItem(big, ChatScrollPosition::bottom, 12);
  // The inset now counts from the lower edge: the row ends at 960 and the viewport at 972, a clip
  // of 1052. The centred case after it gives 914. All three lie inside the limit of 1324, so
  // clamping does not hide an error.
  EXPECT_DOUBLE_EQ(view_.rowRect(big)->bottom(), 700 - 12);
  view_.scrollToItem(big, ChatScrollPosition::center, 0);
  EXPECT_DOUBLE_EQ(view_.rowRect(big)->center().y(), 350);
  view_.scrollClip(-50);
  EXPECT_EQ(view_.clipMinY(), 0);
  view_.scrollClip(1e6);
  EXPECT_DOUBLE_EQ(view_.clipMinY(), view_.contentHeight() - 700);
  // A request for a row the view does not hold leaves the clip alone.
  view_.apply(fullUpdate(
      rows, ChatScrollState::item(ChatRowID("gone"), ChatScrollPosition::top, false, 0)));
  EXPECT_DOUBLE_EQ(view_.clipMinY(), view_.contentHeight() - 700);
}

TEST_F(ChatListViewTest, TheButtonShowsWhileScrolledUpAndItsClickGoesToTheBottom) {
  struct Frame {
    int width, height;
    QRect frame;
  };
  // In 800 by 600 the button is centred, (800 - 36) / 2 = 382, and ends 16 above the bottom, 600 -
  // 16 - 36 = 548. In 30 by 40 the same sums give -3 and -12, and the frame is held at 0 and 16
  // instead.
  for (const auto& [width, height, frame] :
       {Frame{800, 600, {382, 548, 36, 36}}, Frame{30, 40, {0, 16, 36, 36}}}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(ScrollToBottomButton::frameIn(width, height), frame);
  }

  view_.apply(fullUpdate(spacerRows("r", 100, 50), kBottom));
  EXPECT_FALSE(view_.isScrollToBottomButtonVisible());
  view_.scrollClip(2000);
  EXPECT_TRUE(view_.isScrollToBottomButtonVisible());
  auto* button = view_.scrollToBottomButton();
  EXPECT_EQ(button->geometry(), ScrollToBottomButton::frameIn(view_.viewport()->width(), 300));
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->opacity() == 1.0; }, test_support::kAnswerBoundMs));
  mouse(QEvent::MouseButtonPress, button, {18, 18});
  mouse(QEvent::MouseButtonRelease, button, {18, 18});
  EXPECT_GT(view_.clipMinY(), 0);  // the scroll animates
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_.clipMinY() == 0; }, test_support::kAnswerBoundMs));
  EXPECT_TRUE(view_.isFollowingBottom());
  // The view calls the button hidden as soon as the bottom is reached, while the widget itself is
  // hidden only when its fade ends. That is why the next check waits and this one does not.
  EXPECT_FALSE(view_.isScrollToBottomButtonVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->isHidden(); }, test_support::kAnswerBoundMs));

  // Hidden and shown again within a fade: it ends shown, fully opaque.
  button->setShown(true, true);
  button->setShown(false, true);
  button->setShown(true, true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->opacity() == 1.0; }, test_support::kAnswerBoundMs));
  EXPECT_TRUE(button->isVisible());
}

TEST_F(ChatListViewTest, AUserScrollDuringTheAnimatedScrollToTheBottomStillEndsThere) {
  view_.apply(fullUpdate(spacerRows("r", 100, 50), kBottom));
  view_.scrollClip(3000);
  view_.scrollToBottom(true);
  // Proves the scroll is still under way. Were it already finished, the input below would test an
  // ordinary scroll from the bottom.
  ASSERT_GT(view_.clipMinY(), 0);
  // Both inputs scroll up, against the running animation. They may disturb it on its way, but it
  // must still finish at 0 and restore following.
  wheel(2);
  key(Qt::Key_Up);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_.clipMinY() == 0; }, test_support::kAnswerBoundMs));
  EXPECT_TRUE(view_.isFollowingBottom());
  EXPECT_FALSE(view_.isScrollToBottomButtonVisible());
}

TEST_F(ChatListViewTest, TheButtonIsARoundTargetThatShowsHoverAndPress) {
  using Look = ScrollToBottomButton::Look;
  const auto grey = [](double level) {
    const auto value = static_cast<float>(level);
    return QColor::fromRgbF(value, value, value);
  };
  const auto alpha = [](Qt::GlobalColor color, double value) {
    QColor result(color);
    result.setAlphaF(static_cast<float>(value));
    return result;
  };
  const auto darkBorder = alpha(Qt::white, 0.12), lightBorder = alpha(Qt::black, 0.08);
  const struct {
    Appearance appearance;
    bool hovering, pressed;
    // In dark the first grey rises from 0.22 at rest to 0.26 under the pointer and 0.3 when
    // pressed, and a press looks the same with or without hover. In light, hover changes nothing
    // and a press changes only the third value, 0.52 to 0.7.
    Look look;
  } cases[] = {
      {Appearance::dark, false, false, {grey(0.22), darkBorder, alpha(Qt::white, 0.72), 0.3}},
      {Appearance::dark, true, false, {grey(0.26), darkBorder, alpha(Qt::white, 0.72), 0.3}},
      {Appearance::dark, true, true, {grey(0.3), darkBorder, alpha(Qt::white, 0.92), 0.3}},
      {Appearance::dark, false, true, {grey(0.3), darkBorder, alpha(Qt::white, 0.92), 0.3}},
      {Appearance::light, false, false, {grey(1), lightBorder, alpha(Qt::black, 0.52), 0.14}},
      {Appearance::light, true, false, {grey(1), lightBorder, alpha(Qt::black, 0.52), 0.14}},
      {Appearance::light, true, true, {grey(1), lightBorder, alpha(Qt::black, 0.7), 0.14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.appearance == Appearance::dark ? "dark" : "light")
                                      << c.hovering << c.pressed);
    EXPECT_EQ(ScrollToBottomButton::lookFor(c.appearance, c.hovering, c.pressed), c.look);
  }

  view_.apply(fullUpdate(spacerRows("r", 100, 50), kBottom));
  view_.scrollClip(2000);
  auto* button = view_.scrollToBottomButton();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->opacity() == 1.0; }, test_support::kAnswerBoundMs));
  // Taken from the button's own palette, so the expected looks fit whether the test runs on a
  // light or a dark desktop.
  const auto appearance = ChatColors::appearanceOf(button->palette());
  QEnterEvent enter(QPointF(18, 18), QPointF(18, 18), button->mapToGlobal(QPointF(18, 18)));
  QApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->isHovering());
  EXPECT_EQ(button->currentLook(), ScrollToBottomButton::lookFor(appearance, true, false));
  button->setDown(true);
  EXPECT_EQ(button->currentLook(), ScrollToBottomButton::lookFor(appearance, true, true));
  button->setDown(false);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->isHovering());

  // The corners of its square are not the button's: a click there scrolls nothing.
  mouse(QEvent::MouseButtonPress, button, {1, 1});
  mouse(QEvent::MouseButtonRelease, button, {1, 1});
  EXPECT_DOUBLE_EQ(view_.clipMinY(), 2000);
  mouse(QEvent::MouseButtonPress, button, {18, 34});
  mouse(QEvent::MouseButtonRelease, button, {18, 34});
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_.clipMinY() == 0; }, test_support::kAnswerBoundMs));
}

TEST_F(ChatListViewTest, TheButtonNeedsContentTallerThanTheViewport) {
  // One point taller than the viewport, so the clip can reach at most 1, however far the key asks
  // to go. That is well inside 96 points, and the button stays hidden.
  view_.apply(fullUpdate({spacerRow("a", viewportHeight() + 1)}, kBottom));
  key(Qt::Key_Up);  // a user scroll ends following even when nothing moves
  EXPECT_FALSE(view_.isFollowingBottom() && view_.clipMinY() > 96);
  EXPECT_FALSE(view_.isScrollToBottomButtonVisible());
}

// Adds real text rows, shown by TextItemView widgets, to the list fixture. It uses the same view
// and the same records of hits and follow changes.
class ChatListViewTextTest : public ChatListViewTest {
 protected:
  // Measures the text at a fixed width of 380, just under the view's 400, and packs the result
  // into a snapshot. The content is moved out, while height and flags are separate members and
  // remain readable.
  ChatRowSnapshotPtr textRow(const std::string& id, const std::string& text,
                             bool streaming = false) {
    auto measured = TextRowLayout::measure(ChatRole::assistant, text, TextContentStyle::body(),
                                           streaming, 380, cache_);
    return std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
        ChatRowID(id), std::move(measured.content), measured.height, measured.flags});
  }
  // Finds the widget under the middle of the row. It gives null when that point is off screen or
  // belongs to another kind of widget. The row must be in the view, because the optional rect is
  // read without a check.
  TextItemView* viewAt(const ChatRowID& id) {
    return dynamic_cast<TextItemView*>(
        view_.viewport()->childAt(view_.rowRect(id)->center().toPoint()));
  }

  TextLayoutCache cache_;
};

TEST_F(ChatListViewTextTest, RowViewsSurviveABatchUpdateAndOnlyRowsOnScreenHaveOne) {
  const auto a = textRow("A", "first"), b = textRow("B", "second"), c = textRow("C", "third"),
             d = textRow("D", "fourth");
  view_.apply(fullUpdate({a, b, c}, kBottom));
  auto* viewB = viewAt(ChatRowID("B"));
  auto* viewC = viewAt(ChatRowID("C"));
  ASSERT_NE(viewB, nullptr);
  ASSERT_NE(viewC, nullptr);
  EXPECT_LT(topOf("A"), topOf("C"));
  view_.apply(incrementalUpdate({b, c, d}, {0}, {2}, kBottom));
  // The same pointers mean that the widgets of surviving rows were kept, not rebuilt, although
  // both rows moved to another index.
  EXPECT_EQ(viewAt(ChatRowID("B")), viewB);
  EXPECT_EQ(viewAt(ChatRowID("C")), viewC);
  EXPECT_NE(viewAt(ChatRowID("D")), nullptr);
  // A removed row has no rect at all, which sets it apart from a row that is merely off screen.
  EXPECT_FALSE(view_.rowRect(ChatRowID("A")));

  std::vector<ChatRowSnapshotPtr> many;
  for (int i = 0; i < 500; ++i)
    many.push_back(textRow("t" + std::to_string(i), "line " + std::to_string(i)));
  view_.apply(fullUpdate(many, kBottom));
  int shown = 0;
  // Counts only visible children, since the view may keep hidden ones for other rows. With 500
  // rows, one widget per row would show up here at once.
  for (auto* child : view_.viewport()->findChildren<TextItemView*>())
    shown += child->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, static_cast<int>(view_.visibleRowIDs().size()));
}

TEST_F(ChatListViewTextTest, DraggingSelectsTextAndCopyReportsIt) {
  auto row = textRow("A", "some words to select");
  view_.apply(fullUpdate({row}, kBottom));
  auto* text = viewAt(ChatRowID("A"));
  ASSERT_NE(text, nullptr);
  const auto frame = text->textRenderFrame();
  // One point inside the text at half its height, so that the drag starts before the first
  // character.
  const QPoint start =
      text->mapTo(view_.viewport(), QPointF(frame.x + 1, frame.y + frame.height / 2).toPoint());
  mouse(QEvent::MouseButtonPress, view_.viewport(), start);
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(2, 0));
  EXPECT_FALSE(view_.textSelection());  // under 3 points is still a click
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(40, 0));
  ASSERT_TRUE(view_.textSelection());
  EXPECT_EQ(view_.textSelection()->first, ChatRowID("A"));
  // The drag ended in a release over text, yet it must not count as a click as well.
  EXPECT_TRUE(hits_.empty());

  const auto dragged = view_.textSelection()->second.range;
  // Shift extends from where the drag began; a drag back to the start selects nothing.
  QMouseEvent shiftPress(QEvent::MouseButtonPress, start + QPoint(80, 0),
                         view_.viewport()->mapToGlobal(start + QPoint(80, 0)), Qt::LeftButton,
                         Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(view_.viewport(), &shiftPress);
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(80, 0));
  ASSERT_TRUE(view_.textSelection());
  // The start stays at the character where the first drag began and only the end moves, so the
  // range grows from 40 to 80 points' worth of text.
  EXPECT_EQ(view_.textSelection()->second.range.location, dragged.location);
  EXPECT_GT(view_.textSelection()->second.range.length, dragged.length);
  EXPECT_TRUE(hits_.empty());
  mouse(QEvent::MouseButtonPress, view_.viewport(), start);
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
  // Back at the start the range is empty and is reported as no selection. The drag itself goes on:
  // moving out again below, with no new press, selects once more.
  mouse(QEvent::MouseMove, view_.viewport(), start);
  EXPECT_FALSE(view_.textSelection());
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(40, 0));
  ASSERT_TRUE(view_.textSelection());

  key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(hits_.size(), 1u);
  const auto* copy = std::get_if<TextRowAction>(&hits_[0].second.value);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, TextRowAction::Kind::copyText);
  EXPECT_EQ(copy->rowID, "A");
  EXPECT_FALSE(copy->text.empty());
  // The drag began before the first character, so the copied text must be a beginning of the row's
  // text. How long it is depends on the font and is left open.
  EXPECT_TRUE(std::string("some words to select").starts_with(copy->text));

  // A click on text that asks for nothing clears the selection.
  mouse(QEvent::MouseButtonPress, view_.viewport(), start + QPoint(10, 0));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(10, 0));
  EXPECT_FALSE(view_.textSelection());
  mouse(QEvent::MouseButtonPress, view_.viewport(), start);
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(40, 0));
  ASSERT_TRUE(view_.textSelection());

  // The row starting to stream drops the selection.
  ChatViewUpdate streaming;
  streaming.spacing = kListSpacing;
  // The text is the same in both snapshots; only the streaming state differs, so that alone has to
  // drop the selection.
  streaming.rows.push_back(
      {0, ChatRowID("A"), row, textRow("A", "some words to select", true), false, {}});
  view_.apply(streaming);
  EXPECT_FALSE(view_.textSelection());
}

TEST_F(ChatListViewTextTest, APressThatCannotStartASelectionClearsItFirst) {
  const auto selected = textRow("A", "some words to select");
  const auto streaming = textRow("S", "a streaming link https://s.example/now and more", true);
  const BranchContent fork{MessageID("base"), BranchID("b1"), {BranchID("b1"), BranchID("b2")}};
  const auto branch = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID("branch"), fork, ChatRow::branchControlHeight, {}});
  // A short transcript sits at the bottom: above its first row lies no row at all.
  view_.apply(fullUpdate({spacerRow("spacer", 20), selected, streaming, branch}, kBottom));
  // Makes sure the point 5, 5 used below lies above the first row and so hits none.
  ASSERT_GT(topOf("spacer"), 20);
  const auto* streamingText = streaming->content.getIf<TextContent>();
  const auto* streamingView = viewAt(ChatRowID("S"));
  ASSERT_NE(streamingView, nullptr);
  // Start and length of the address in the text: 17 characters come before it and it is 21 long.
  // The press then aims at the middle of its first rectangle.
  const auto linkRects = streamingText->textLayout.rects({17, 21});
  ASSERT_FALSE(linkRects.empty());
  const auto frame = streamingView->textRenderFrame();
  const QPoint onStreamingLink = streamingView->mapTo(
      view_.viewport(),
      QPointF(frame.x + linkRects[0].x + linkRects[0].width / 2, frame.y + linkRects[0].midY())
          .toPoint());

  // Each case is a press that starts no selection, with the action it should cause, if any. The
  // points are worked out once, which holds because no update or scroll moves the rows inside the
  // loop.
  const struct {
    const char* name;
    QPoint point;
    std::optional<ChatRowAction> action;
  } cases[] = {
      {"no row", {5, 5}, std::nullopt},
      {"a spacer", view_.rowRect(ChatRowID("spacer"))->center().toPoint(), std::nullopt},
      {"a branch control", view_.rowRect(ChatRowID("branch"))->center().toPoint(),
       ChatRowAction{ChatRowAction::SwitchBranch{BranchID("b2"), MessageID("base")}}},
      {"a link of a streaming row", onStreamingLink,
       ChatRowAction{TextRowAction::openURL("https://s.example/now")}},
  };
  auto* text = viewAt(ChatRowID("A"));
  ASSERT_NE(text, nullptr);
  const auto textFrame = text->textRenderFrame();
  const QPoint start = text->mapTo(
      view_.viewport(), QPointF(textFrame.x + 1, textFrame.y + textFrame.height / 2).toPoint());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hits_.clear();
    // Selects afresh for each case, so that the press under test has something to clear.
    mouse(QEvent::MouseButtonPress, view_.viewport(), start);
    mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
    mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(40, 0));
    ASSERT_TRUE(view_.textSelection());
    mouse(QEvent::MouseButtonPress, view_.viewport(), c.point);
    // Checked before the release, together with the action: here both the clearing and the answer
    // belong to the press, including the link, because its row is still streaming.
    EXPECT_FALSE(view_.textSelection());
    if (c.action) {
      ASSERT_EQ(hits_.size(), 1u);
      EXPECT_EQ(hits_[0].second, *c.action);
    } else {
      EXPECT_TRUE(hits_.empty());
    }
    mouse(QEvent::MouseButtonRelease, view_.viewport(), c.point);
  }
}

TEST_F(ChatListViewTextTest, ABareAddressInAReplyIsAClickableLink) {
  const auto row = textRow("A", "an autolink https://example.net/auto.");
  view_.apply(fullUpdate({row}, kBottom));
  auto* text = viewAt(ChatRowID("A"));
  ASSERT_NE(text, nullptr);
  const auto& layout = row->content.getIf<TextContent>()->textLayout;
  const auto frame = text->textRenderFrame();
  // The middle of a single character, found from the row's own layout and mapped to the viewport,
  // so the test does not depend on glyph widths.
  const auto at = [&](int index) {
    const auto rect = layout.rects({index, 1}).at(0);
    return text->mapTo(view_.viewport(),
                       QPointF(frame.x + rect.x + rect.width / 2, frame.y + rect.midY()).toPoint());
  };
  // The address takes characters 12 to 35 of the text, so 20 is inside it and 36 is the full stop.
  mouse(QEvent::MouseButtonPress, view_.viewport(), at(20));
  EXPECT_TRUE(hits_.empty());  // a click on text is decided on its release
  mouse(QEvent::MouseButtonRelease, view_.viewport(), at(20));
  ASSERT_EQ(hits_.size(), 1u);
  EXPECT_EQ(hits_[0].second, ChatRowAction{TextRowAction::openURL("https://example.net/auto")});
  // The full stop after it is the sentence's.
  mouse(QEvent::MouseButtonPress, view_.viewport(), at(36));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), at(36));
  // Still the one hit from before: the click on the full stop opened nothing.
  EXPECT_EQ(hits_.size(), 1u);
}

// The pointer over the middle of a reply of twenty thousand paragraphs, moved by the window
// system as a person moves it: the text cursor shows over a line and the arrow beside it and in
// the spacing between paragraphs; a drag selects the lines it crosses.
TEST_F(ChatListViewTextTest, ThePointerOverAHugeReplyFindsItsLines) {
  constexpr int kLines = 20'000;
  std::string reply;
  for (int i = 0; i < kLines; ++i) reply += "line " + std::to_string(i) + "\n\n";
  const auto row = textRow("A", reply);
  const auto& layout = row->content.getIf<TextContent>()->textLayout;
  // One line per paragraph, none wrapped. That makes a line's index equal the number in its text,
  // which the last check relies on.
  ASSERT_EQ(layout.lines().size(), static_cast<std::size_t>(kLines));
  view_.apply(fullUpdate({row}, kBottom));
  view_.scrollClip(view_.contentHeight() / 2);
  const QPoint middle = view_.viewport()->rect().center();
  auto* text = dynamic_cast<TextItemView*>(view_.viewport()->childAt(middle));
  ASSERT_NE(text, nullptr);
  const auto frame = text->textRenderFrame();
  const double middleInLayout = text->mapFrom(view_.viewport(), middle).y() - frame.y;
  const auto& lines = layout.lines();
  // A plain search from the first line gives an answer independent of the way the view finds
  // lines: the first line that starts at or below the middle of the viewport.
  const auto first = static_cast<std::size_t>(
      std::find_if(lines.begin(), lines.end(),
                   [&](const TextLayoutLine& line) { return line.origin.y >= middleInLayout; }) -
      lines.begin());
  ASSERT_LT(first + 2, lines.size());
  // Confirms that the pointer is deep inside the reply, where a mistake near its beginning would
  // not go unnoticed.
  ASSERT_GT(first, 1'000u);
  // A point `dx` right of the start of line `index`, `dy` below its top, in the window.
  const auto at = [&](std::size_t index, double dx, double dy) {
    const auto& line = lines[index];
    return text->mapTo(
        &view_, QPointF(frame.x + line.origin.x + dx, frame.y + line.origin.y + dy).toPoint());
  };
  const auto cursorAt = [&](QPoint point) {
    // Sent to the window and not to a widget, so Qt itself picks the widget under the pointer.
    // Points therefore have to be in the coordinates of view_, the top-level window.
    QTest::mouseMove(view_.windowHandle(), point);
    return text->cursor().shape();
  };
  const auto& line = lines[first];
  const double gap = lines[first + 1].origin.y - (line.origin.y + line.height());
  // Half of a gap this wide is at least 2 points from either line, so rounding to whole points
  // cannot push the probe onto a line.
  ASSERT_GE(gap, 4);
  EXPECT_EQ(cursorAt(at(first, 3, line.height() / 2)), Qt::IBeamCursor);
  EXPECT_EQ(cursorAt(at(first, line.width + 20, line.height() / 2)), Qt::ArrowCursor);
  EXPECT_EQ(cursorAt(at(first, 3, line.height() + gap / 2)), Qt::ArrowCursor);
  EXPECT_EQ(cursorAt(at(first, -10, line.height() / 2)), Qt::ArrowCursor);
  EXPECT_EQ(cursorAt(at(first + 1, 3, line.height() / 2)), Qt::IBeamCursor);

  const auto& last = lines[first + 2];
  // From just inside the start of one line to just inside the end of the line two further down, so
  // the three lines are selected in full.
  QTest::mousePress(view_.windowHandle(), Qt::LeftButton, {}, at(first, 1, line.height() / 2));
  QTest::mouseMove(view_.windowHandle(), at(first + 2, last.width - 1, last.height() / 2));
  QTest::mouseRelease(view_.windowHandle(), Qt::LeftButton, {},
                      at(first + 2, last.width - 1, last.height() / 2));
  ASSERT_TRUE(view_.textSelection());
  key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(hits_.size(), 1u);
  const auto number = [&](std::size_t index) { return "line " + std::to_string(index); };
  EXPECT_EQ(std::get<TextRowAction>(hits_[0].second.value).text,
            number(first) + "\n" + number(first + 1) + "\n" + number(first + 2));
}

TEST_F(ChatListViewTextTest, CopyReadsTheSelectedRowsContentWhereverTheRowIs) {
  const auto selected = textRow("A", "some words to select");
  auto rows = spacerRows("below", 60, 50);
  rows.insert(rows.begin(), selected);
  view_.apply(fullUpdate({selected}, kBottom));
  auto* text = viewAt(ChatRowID("A"));
  ASSERT_NE(text, nullptr);
  const auto frame = text->textRenderFrame();
  const QPoint start =
      text->mapTo(view_.viewport(), QPointF(frame.x + 1, frame.y + frame.height / 2).toPoint());
  mouse(QEvent::MouseButtonPress, view_.viewport(), start);
  mouse(QEvent::MouseMove, view_.viewport(), start + QPoint(40, 0));
  mouse(QEvent::MouseButtonRelease, view_.viewport(), start + QPoint(40, 0));
  ASSERT_TRUE(view_.textSelection());
  const auto range = view_.textSelection()->second.range;
  // Worked out from the snapshot before it leaves the screen, as the yardstick for both copies
  // below.
  const auto expected = selected->content.getIf<TextContent>()->selectedText(range).value();

  // Returns whether the view took the key. Hits are cleared first, so that copied sees only this
  // attempt.
  const auto copy = [&] {
    hits_.clear();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&view_, &event);
    return event.isAccepted();
  };
  const auto copied = [&] {
    // A marker in place of indexing into an empty list: a missing or doubled copy then shows as a
    // plain mismatch.
    if (hits_.size() != 1) return std::string("<no copy>");
    return std::get<TextRowAction>(hits_[0].second.value).text;
  };
  // Far below the screen, its view hidden and free for other rows.
  view_.apply(fullUpdate(rows, ChatScrollState::bottom(false)));
  ASSERT_TRUE(view_.textSelection());
  EXPECT_EQ(viewAt(ChatRowID("A")), nullptr);
  EXPECT_TRUE(copy());
  EXPECT_EQ(copied(), expected);
  // Released to save memory, it is still copied as it was.
  rows[0] = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID("A"), RowContent::Unloaded{}, selected->heightValue, {}});
  view_.apply(fullUpdate(rows, std::nullopt));
  ASSERT_TRUE(view_.textSelection());
  EXPECT_TRUE(copy());
  EXPECT_EQ(copied(), expected);

  // Nothing to copy: the key goes on to the base class, which leaves it unhandled.
  rows[0] = textRow("A", "some words to select", true);
  view_.apply(fullUpdate(rows, std::nullopt));
  EXPECT_FALSE(view_.textSelection());
  EXPECT_FALSE(copy());
  EXPECT_TRUE(hits_.empty());
}

// Checks the small rows' label, action and label placement as plain functions, with no list view
// involved.
TEST(SmallRowPainterTest, BranchControlsLabelAndSwitchToTheNextBranch) {
  const BranchID one("b1"), two("b2"), three("b3");
  struct Case {
    BranchContent content;
    std::string label;
    std::optional<ChatRowAction> action;
  };
  const auto switchTo = [](BranchID branch, std::string around) {
    return ChatRowAction{
        ChatRowAction::SwitchBranch{std::move(branch), MessageID(std::move(around))}};
  };
  // The label is the current branch's place, counted from one, over the number of branches. The
  // action takes the next branch and wraps: 2 of 3 goes to the third, 3 of 3 to the first, and a
  // lone branch to itself. A missing message becomes an empty id. A current branch that is not in
  // the list, or an empty list, shows 1 and offers no action.
  for (const auto& [content, label, action] : {
           Case{{MessageID("m"), two, {one, two, three}}, "2 / 3", switchTo(three, "m")},
           Case{{MessageID("m"), three, {one, two, three}}, "3 / 3", switchTo(one, "m")},
           Case{{std::nullopt, one, {one}}, "1 / 1", switchTo(one, "")},
           Case{{MessageID("m"), BranchID("gone"), {one, two}}, "1 / 2", std::nullopt},
           Case{{MessageID("m"), one, {}}, "1 / 0", std::nullopt},
       }) {
    SCOPED_TRACE(label);
    EXPECT_EQ(SmallRowPainter::branchLabel(content), label);
    EXPECT_EQ(SmallRowPainter::branchHit(content), action);
  }
  // Half the spare room on each axis: (600 - 80) / 2 = 260 and (24 - 15) / 2 = 4.5. When the label
  // is larger than the row the halves would be -10 and -3, and both are held at 0 so that the
  // label's beginning stays in view.
  EXPECT_EQ(SmallRowPainter::centredLabelOrigin({600, 24}, {80, 15}), QPointF(260, 4.5));
  EXPECT_EQ(SmallRowPainter::centredLabelOrigin({60, 24}, {80, 30}), QPointF(0, 0));
}

}  // namespace
}  // namespace brivel::chat
