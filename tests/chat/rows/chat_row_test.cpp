/*
 * Checks how a row plan turns into a measured row. The first tests use a fake measurer and plain
 * values to settle when a row reports a change and when two contents are equal. The later ones run
 * the real measurer with a fixed time and calendar, so day titles do not depend on the clock. Rows
 * remember their plan, width and height, and the measurer keeps what it has laid out or read, so
 * several tests repeat a call and look at what is done again.
 */
#include "chat/rows/chat_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>

#include "chat/cards/tool_content.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/rows/rows_test_support.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

using rows_testing::FakeMeasurer;

const RowPlan kText =
    RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "hello", 0, false};

TEST(ChatRow, MeasuresOnlyWhenThePlanOrTheWidthChanged) {
  // Heights change at 400 points and below; wider rows are all 30 high.
  FakeMeasurer measurer([](const RowPlan&, double width) { return width > 400 ? 30.0 : 60.0; });
  ChatRow row(kText, 600, measurer);
  EXPECT_EQ(row.id().raw(), "msg-m-content-c");
  EXPECT_EQ(measurer.count, 1);

  EXPECT_FALSE(row.update(kText, 600));
  EXPECT_EQ(measurer.count, 1) << "an equal plan at the same width lays nothing out";

  // The row is measured again and its stored width moves to 500, though the answer is false. The
  // return value tells whether the plan, height or content changed, not whether work was done.
  EXPECT_FALSE(row.update(kText, 500)) << "same height and content at a new width";
  EXPECT_EQ(row.lastMeasuredWidth(), 500);
  EXPECT_EQ(measurer.count, 2);

  EXPECT_TRUE(row.makeSize(300));
  EXPECT_EQ(row.heightValue(), 60);

  const RowPlan changed = RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "hello!", 0, false};
  EXPECT_TRUE(row.update(changed, 300)) << "a changed plan counts even when it measures the same";
  EXPECT_EQ(row.plan(), changed);

  // A plan of another kind under the same identity replaces the row's plan in place.
  const RowPlan status =
      RowPlan::Status{MessageID("m"), ChatContentID("c"), ChatTerminalStatus::aborted, "Aborted", 0};
  EXPECT_TRUE(row.update(status, 300));
  EXPECT_EQ(row.id().raw(), "msg-m-content-c");
}

TEST(RowContent, SpacersCompareByHeightAndKindsNeverMatch) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(RowContent(RowContent::Spacer{14}), RowContent(RowContent::Spacer{14}));
  EXPECT_NE(RowContent(RowContent::Spacer{14}), RowContent(RowContent::Spacer{15}));
  // A floating point NaN is not equal to itself, so a spacer with that height never equals another
  // one, even when both were built alike.
  EXPECT_NE(RowContent(RowContent::Spacer{nan}), RowContent(RowContent::Spacer{nan}));
  EXPECT_NE(RowContent(RowContent::Spacer{0}), RowContent(TextContent{}));
}

TEST(StructuralContents, CompareFieldByField) {
  // The order of the branch ids counts, so the same two ids swapped are a different content. In
  // the second pair only the message id differs: absent on one side, present on the other.
  EXPECT_NE((BranchContent{std::nullopt, BranchID("a"), {BranchID("a"), BranchID("b")}}),
            (BranchContent{std::nullopt, BranchID("a"), {BranchID("b"), BranchID("a")}}));
  EXPECT_NE((BranchContent{std::nullopt, BranchID("a"), {}}),
            (BranchContent{MessageID(""), BranchID("a"), {}}));
}

class ChatRowMeasurerTest : public ::testing::Test {
 protected:
  // Noon leaves room on both sides, so an hour earlier is still today and a full day earlier is
  // yesterday.
  static constexpr int64_t kNow = 10 * 86'400'000LL + 12 * 3'600'000LL;  // noon, day 10 (UTC)

  // Qt needs its application object before fonts can be used and text laid out, so this runs ahead
  // of each test.
  void SetUp() override { testing::ensureApplication(); }

  ChatRowMeasurer measurer_{ChatCalendar::fixedOffset({}), [] { return kNow; }};
};

// Once its engine is going, the rows a step still asks for are not laid out.
TEST_F(ChatRowMeasurerTest, LaysNothingOutOnceStopped) {
  const RowPlan plan =
      RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "hello", 0, false};
  std::stop_source stop;
  measurer_.stopOn(stop.get_token());
  EXPECT_GT(measurer_.measure(plan, 456).height, 0);
  const auto laidOut = measurer_.textCache().missCount();

  stop.request_stop();
  // The new width, 300 instead of 456, would otherwise call for another layout and add a cache
  // miss. After the stop the measurer returns a spacer of height 0 and the miss count stays the
  // same, so that height must not be taken for the row's real one.
  const auto measured = measurer_.measure(plan, 300);
  EXPECT_EQ(measured.height, 0);
  EXPECT_NE(measured.content.getIf<RowContent::Spacer>(), nullptr);
  EXPECT_EQ(measurer_.textCache().missCount(), laidOut);
}

TEST_F(ChatRowMeasurerTest, FixedRowsHaveTheirHeightsTitlesAndFlags) {
  ChatToolActivity running;
  running.id = ChatActivityID("t");
  running.name = "bash";
  // The millisecond before 1970 belongs to the previous day, so the day number has to be rounded
  // down: -1 / 86,400,000 truncates to day 0 but floors to day -1. The leap year case is day
  // 11,016, which is 59 days after January 1, 2000 (day 10,957) and so February 29.
  const struct {
    const char* name;
    RowPlan plan;
    double height;
    uint8_t flags;
    const char* title;
  } cases[] = {
      {"divider today", RowPlan::DayDivider{kNow - 3'600'000}, 24, ChatRowFlags::stickyCandidate, "Today"},
      {"divider yesterday", RowPlan::DayDivider{kNow - 86'400'000}, 24, ChatRowFlags::stickyCandidate,
       "Yesterday"},
      {"divider older", RowPlan::DayDivider{0}, 24, ChatRowFlags::stickyCandidate, "Jan 1, 1970"},
      {"divider before 1970", RowPlan::DayDivider{-1}, 24, ChatRowFlags::stickyCandidate, "Dec 31, 1969"},
      {"divider in a leap year", RowPlan::DayDivider{951'782'400'000}, 24, ChatRowFlags::stickyCandidate,
       "Feb 29, 2000"},
      {"hole top", RowPlan::HistoryHole{HistoryHoleEdge::top}, 36, 0, "Earlier messages"},
      {"hole bottom", RowPlan::HistoryHole{HistoryHoleEdge::bottom}, 36, 0, "More on another branch"},
      {"branch", RowPlan::BranchControl{{std::nullopt, BranchID("b"), {BranchID("b")}}}, 28, 0, ""},
      {"tail", RowPlan::BottomTail{}, 14, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto measured = measurer_.measure(c.plan, 456);
    EXPECT_EQ(measured.height, c.height);
    EXPECT_EQ(measured.flags.raw, c.flags);
    if (const auto* divider = measured.content.getIf<DividerContent>()) {
      EXPECT_EQ(divider->title, c.title);
      EXPECT_EQ(divider->labelLayout.width(), 456);
      EXPECT_EQ(divider->labelLayout.attributedString().attributesAt(0).font,
                ChatTheme::Font::caption());
    } else if (const auto* hole = measured.content.getIf<HoleContent>()) {
      EXPECT_EQ(hole->title, c.title);
      EXPECT_GT(hole->labelLayout.size().height, 0);
      // The hole's label shares the tool headers' medium face.
      const auto& font = hole->labelLayout.attributedString().attributesAt(0).font;
      EXPECT_EQ(font, ChatTheme::Font::toolHeader());
      EXPECT_EQ(font.weight, FontWeight::medium);
    }
  }
  const auto tail = measurer_.measure(RowPlan::BottomTail{}, 456);
  EXPECT_EQ(tail.content, RowContent(RowContent::Spacer{14}));
  // Index 7 is the branch case, so a case added above it in the table shifts this lookup.
  const auto branch = measurer_.measure(cases[7].plan, 456);
  EXPECT_EQ(branch.content, RowContent((BranchContent{std::nullopt, BranchID("b"), {BranchID("b")}})));
}

TEST_F(ChatRowMeasurerTest, ToolCallsAreMeasuredCards) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("t");
  activity.name = "bash";
  activity.arguments = R"({"command":"ls"})";
  activity.result = "a\nb\nc";
  activity.state = ChatToolState::succeeded();
  const auto collapsed = measurer_.measure(RowPlan::ToolCard{MessageID("m"), activity, false}, 456);
  const auto* card = collapsed.content.getIf<ToolContent>();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->verb, "Bash");
  EXPECT_EQ(collapsed.height, 20);
  EXPECT_EQ(collapsed.flags.raw, 0);

  const auto expanded = measurer_.measure(RowPlan::ToolCard{MessageID("m"), activity, true}, 456);
  const auto* open = expanded.content.getIf<ToolContent>();
  ASSERT_TRUE(open && open->body);
  // The row takes its height from the card, so the two must agree. The contents of the closed and
  // the open card differ as well, so a comparison tells them apart without relying on height.
  EXPECT_EQ(expanded.height, open->cardHeight);
  EXPECT_GT(expanded.height, 24);
  EXPECT_NE(expanded.content, collapsed.content);
}

// Arguments of megabytes take tens of milliseconds to parse: a card measured again at another
// width reads them once, its artifact sharing the written text rather than decoding it anew,
// and reads them again only once they change.
TEST_F(ChatRowMeasurerTest, ACardMeasuredAgainReadsItsArgumentsOnlyWhenTheyChange) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("t");
  activity.name = "write";
  activity.arguments = R"({"path":"notes.txt","content":"one\ntwo\n"})";
  activity.result = "Wrote notes.txt";
  activity.state = ChatToolState::succeeded();
  // Returns the artifact of an expanded card, or null if the row holds another kind of content. A
  // new plan is built on each call, so what is shared between two widths comes from the measurer.
  const auto artifactOf = [&](const ChatToolActivity& call, double width) {
    const auto measured = measurer_.measure(RowPlan::ToolCard{MessageID("m"), call, true}, width);
    const auto* card = measured.content.getIf<ToolContent>();
    return card != nullptr ? card->artifact : nullptr;
  };
  const auto first = artifactOf(activity, 456);
  const auto again = artifactOf(activity, 600);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->content.view(), "one\ntwo");
  // A second decode would give equal text too, so the data pointers are compared: the same address
  // means the same buffer. The final newline of the content argument is not part of the view.
  EXPECT_EQ(again->content.view().data(), first->content.view().data());

  activity.arguments = R"({"path":"notes.txt","content":"three\n"})";
  const auto changed = artifactOf(activity, 600);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->content.view(), "three");
}

TEST_F(ChatRowMeasurerTest, MessagePartsAreTextRowsWithTheirRolesAndFlags) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("t");
  activity.name = "edit";
  // Flags are bits in one value, so streaming text expects anchorable and isStreaming together,
  // while the status row has only the first. The status and reasoning plans name no role: the
  // measurer gives them system and assistant.
  const struct {
    const char* name;
    RowPlan plan;
    uint8_t flags;
    ChatRole role;
    bool isStatus;
    const char* text;
  } cases[] = {
      {"streaming text",
       RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::user, "hi", 0, true},
       ChatRowFlags::anchorable | ChatRowFlags::isStreaming, ChatRole::user, false, "hi"},
      {"status", RowPlan::Status{MessageID("m"), ChatContentID("s"), ChatTerminalStatus::failed, "Error: x", 0},
       ChatRowFlags::anchorable, ChatRole::system, true, "Error: x"},
      {"redacted reasoning",
       RowPlan::Reasoning{MessageID("m"), ChatContentID("r"), "secret", true, 0, true},
       ChatRowFlags::anchorable | ChatRowFlags::isStreaming, ChatRole::assistant, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto measured = measurer_.measure(c.plan, 456);
    EXPECT_EQ(measured.flags.raw, c.flags);
    const auto* content = measured.content.getIf<TextContent>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->role, c.role);
    EXPECT_EQ(content->style.isStatus(), c.isStatus);
    EXPECT_EQ(content->plainText, c.text);
    EXPECT_GT(measured.height, 0);
  }
  // Tool cards carry no flags whether open or closed, so unlike the text rows above they are not
  // anchorable.
  for (const bool isExpanded : {false, true}) {
    EXPECT_EQ(measurer_.measure(RowPlan::ToolCard{MessageID("m"), activity, isExpanded}, 456).flags.raw, 0);
  }
}

}  // namespace
}  // namespace brivel::chat
