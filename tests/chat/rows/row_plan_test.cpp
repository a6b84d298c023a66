/*
 * Checks how row plans are built, compared and named, with no engine or measurer involved. The
 * table tests run one assertion per named case, and SCOPED_TRACE puts that name into a failure.
 * Ids come first, because the later builder test reads its result through them: it turns the built
 * plans into id strings and compares the whole list. The remaining tests cover which tool cards
 * start open, what makes two plans equal, and where the calendar puts day dividers.
 */
#include "chat/rows/row_plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "chat/rows/chat_row.hpp"
#include "chat/rows/row_plan_builder.hpp"
#include "chat/rows/rows_test_support.hpp"

namespace brivel::chat {
namespace {

using rows_testing::message;
using rows_testing::text;
using rows_testing::timeline;
using rows_testing::tool;

// Sets only the id and the name; the other fields keep their defaults, so a case differs only in
// what it changes itself.
ChatToolActivity activity(const std::string& id, const std::string& name) {
  ChatToolActivity result;
  result.id = ChatActivityID(id);
  result.name = name;
  return result;
}

TEST(ChatRowID, IsDerivedFromThePlanAlone) {
  const auto text = [](const std::string& part) -> RowPlan {
    return RowPlan::Text{MessageID("m1"), ChatContentID(part), ChatRole::user, "x", 0, false};
  };
  // The four plans for message content share one id, since only the message id and content id
  // enter it, not the kind of row. A tool card goes by its activity id alone, so neither expanding
  // it nor another message changes the id. Divider times are milliseconds cut to whole seconds
  // toward zero: 1900 gives 1, -500 gives 0 and -1500 gives -1, whose minus sign makes the double
  // dash.
  const struct {
    const char* name;
    RowPlan plan;
    const char* id;
  } cases[] = {
      {"text", text("c1"), "msg-m1-content-c1"},
      {"status", RowPlan::Status{MessageID("m1"), ChatContentID("c1"), ChatTerminalStatus::failed, "e", 0},
       "msg-m1-content-c1"},
      {"reasoning", RowPlan::Reasoning{MessageID("m1"), ChatContentID("c1"), "r", true, 0, true},
       "msg-m1-content-c1"},
      {"media", RowPlan::Media{MessageID("m1"), ChatContentID("c1"), {}}, "msg-m1-content-c1"},
      {"tool card", RowPlan::ToolCard{MessageID("m1"), activity("abc", "bash"), false}, "tool-abc"},
      {"tool card of another message, expanded",
       RowPlan::ToolCard{MessageID("m2"), activity("abc", "bash"), true}, "tool-abc"},
      {"divider at +1.9 s", RowPlan::DayDivider{1900}, "divider-1"},
      {"divider at -0.5 s", RowPlan::DayDivider{-500}, "divider-0"},
      {"divider at -1.5 s", RowPlan::DayDivider{-1500}, "divider--1"},
      {"divider in the same second", RowPlan::DayDivider{1001}, "divider-1"},
      {"fork at the root", RowPlan::BranchControl{{std::nullopt, BranchID("b"), {}}}, "branch-root"},
      {"fork after a message called root",
       RowPlan::BranchControl{{MessageID("root"), BranchID("b"), {}}}, "branch-root"},
      {"fork after a message", RowPlan::BranchControl{{MessageID("m9"), BranchID("b"), {}}},
       "branch-m9"},
      {"hole at the top", RowPlan::HistoryHole{HistoryHoleEdge::top}, "hole-top"},
      {"hole at the bottom", RowPlan::HistoryHole{HistoryHoleEdge::bottom}, "hole-bottom"},
      {"tail", RowPlan::BottomTail{}, "bottom-tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatRow::idFor(c.plan).raw(), c.id);
  }
}

TEST(RowPlanBuilder, ExplicitChoicesWinAndOnlyEditOpensByDefault) {
  using IDs = RowPlanBuilder::ActivityIDs;
  // An id in the expanded set wins even when the collapsed set holds it too. With the id in
  // neither set the tool name decides, and the match is case-sensitive: "edit" opens, "Edit" does
  // not.
  const struct {
    const char* name;
    const char* tool;
    IDs expanded;
    IDs collapsed;
    bool isExpanded;
  } cases[] = {
      {"edit by default", "edit", {}, {}, true},
      {"Edit by default", "Edit", {}, {}, false},
      {"bash by default", "bash", {}, {}, false},
      {"expanded bash", "bash", {ChatActivityID("t")}, {}, true},
      {"collapsed edit", "edit", {}, {ChatActivityID("t")}, false},
      {"in both sets", "bash", {ChatActivityID("t")}, {ChatActivityID("t")}, true},
      {"another id chosen", "edit", {}, {ChatActivityID("u")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RowPlanBuilder::isToolExpanded(activity("t", c.tool), c.expanded, c.collapsed),
              c.isExpanded);
  }
}

TEST(RowPlan, EveryFieldTakesPartInEquality) {
  const RowPlan base = RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "a", 5, true};
  auto tool = activity("t", "bash");
  const RowPlan card = RowPlan::ToolCard{MessageID("m"), tool, false};
  // Changes a copy, so the card built apart in the table still gets the same activity as `card`.
  auto withOutput = tool;
  withOutput.liveOutput = "more";
  const struct {
    const char* name;
    RowPlan left;
    RowPlan right;
    bool isEqual;
  } cases[] = {
      {"same text plan", base, base, true},
      {"streaming flag", base,
       RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "a", 5, false},
       false},
      {"text", base,
       RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "ab", 5, true},
       false},
      // A card's payload is shared between copies; one built apart compares by its fields.
      {"same card built apart", card, RowPlan::ToolCard{MessageID("m"), tool, false}, true},
      {"expanded", card, RowPlan::ToolCard{MessageID("m"), tool, true}, false},
      {"live output", card, RowPlan::ToolCard{MessageID("m"), withOutput, false}, false},
      {"other case with the same fields", base,
       RowPlan::Reasoning{MessageID("m"), ChatContentID("c"), "a", false, 5, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.isEqual);
    // Hashes are compared for equal plans only, as unequal ones may collide.
    if (c.isEqual) {
      EXPECT_EQ(std::hash<RowPlan>{}(c.left), std::hash<RowPlan>{}(c.right));
    }
  }
}

TEST(RowPlanBuilder, MapsEveryEntryToOnePlanInOrder) {
  // One failed message with three parts gives four rows: one for each part and a status row after
  // them. Its time, 3,600,000 ms, is 3600 s and so gives "divider-3600".
  auto failed = message("a", ChatRole::assistant, {text("t", "hi"), tool("e", "edit"), tool("b", "bash")},
                        3'600'000);
  failed.status = ChatMessageStatus::failed("boom");
  const auto plans = RowPlanBuilder::build(*timeline({failed}, true), ChatCalendar::fixedOffset({}),
                                           {}, {});
  std::vector<std::string> ids;
  for (const auto& plan : plans) ids.emplace_back(ChatRow::idFor(plan).raw());
  EXPECT_EQ(ids, (std::vector<std::string>{"hole-top", "divider-3600", "msg-a-content-t", "tool-e",
                                           "tool-b", "msg-a-content-status-a", "bottom-tail"}));
  // These positions follow the id list above, so a row added ahead of them shifts all three. Both
  // choice sets are empty, which leaves the cards to their defaults. The status row needs its own
  // check because its id has the same form as a text row's.
  EXPECT_TRUE(plans[3].getIf<RowPlan::ToolCard>()->isExpanded);
  EXPECT_FALSE(plans[4].getIf<RowPlan::ToolCard>()->isExpanded);
  EXPECT_TRUE(plans[5].getIf<RowPlan::Status>());
}

TEST(RowPlanBuilder, TheCalendarDecidesWhereDaysBegin) {
  // 23:00 and 00:00 UTC: two days in UTC, one day two hours west of it.
  const auto twoMessages = timeline({message("a", ChatRole::user, {text("c", "x")}, 82'800'000),
                                     message("b", ChatRole::user, {text("c", "y")}, 86'400'000)});
  const auto countDividers = [&](ChatCalendar calendar) {
    int count = 0;
    // Counts dividers alone, since the builder returns the message rows in the same list.
    for (const auto& plan : RowPlanBuilder::build(*twoMessages, calendar, {}, {})) {
      if (plan.getIf<RowPlan::DayDivider>()) ++count;
    }
    return count;
  };
  EXPECT_EQ(countDividers(ChatCalendar::fixedOffset(std::chrono::hours(0))), 2);
  // Two hours west the messages fall at 21:00 and 22:00 of one day. The first still opens that
  // day, hence one divider and not zero.
  EXPECT_EQ(countDividers(ChatCalendar::fixedOffset(std::chrono::hours(-2))), 1);
}

}  // namespace
}  // namespace brivel::chat
