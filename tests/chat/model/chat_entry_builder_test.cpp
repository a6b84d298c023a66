/*
 * Checks how a chat timeline becomes the flat list of rows a transcript shows: day dividers,
 * history hole, text, reasoning, tool and status rows, branch controls and a closing tail. Helpers
 * build messages and timelines by hand, and ids() reduces a result to its row ids so that presence
 * and order are compared together. One test feeds the builder from the reducer instead, to cover
 * the path from events to rows. Another ties the shorter list of buildStreamingTail to the end of
 * what build gives for the same timeline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"

namespace brivel::chat {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::hours;

// Message times are in milliseconds while divider ids carry whole seconds: noon of day 20 is
// 1,771,200,000 ms and shows up as divider-1771200.
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kMinuteMs = 60'000;

Strings ids(const std::vector<ChatEntry>& entries) {
  Strings result;
  for (const auto& entry : entries) result.push_back(entry.id().raw());
  return result;
}

// With the default empty content and complete status a message gives no row of its own, so a test
// can look at dividers, holes and forks alone. It still counts when days are told apart.
ChatMessage message(const std::string& id, int64_t timestamp, std::vector<ChatContent> content = {},
                    ChatMessageStatus status = ChatMessageStatus::complete()) {
  return ChatMessage{MessageID(id), ChatRole::assistant, std::move(content), timestamp,
                     std::move(status)};
}

// Sets just the id, which the row id is made from, and the name, which decides whether the tool is
// hidden.
ChatContent toolContent(const std::string& id, const std::string& name) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(id);
  activity.name = name;
  return ChatContent::tool(activity);
}

ChatTimeline timelineOf(std::vector<ChatMessage> messages, bool hasEarlier = false,
                        std::vector<ChatBranchFork> forks = {}) {
  return ChatTimeline::fromMessages(std::move(messages), hasEarlier, std::nullopt, std::move(forks));
}

// A fixed zero offset keeps the expected dividers the same in whatever time zone the tests run.
const auto kUtc = ChatCalendar::fixedOffset(std::chrono::seconds(0));

TEST(ChatEntryBuilder, FramesTheListWithTheHoleAndTheTail) {
  // A timeline without messages still ends in the tail row, and has no divider because no message
  // opens a day.
  EXPECT_EQ(ids(ChatEntryBuilder::build(timelineOf({}), kUtc)), (Strings{"bottom-tail"}));
  EXPECT_EQ(ids(ChatEntryBuilder::build(timelineOf({}, true), kUtc)),
            (Strings{"hole-top", "bottom-tail"}));
}

TEST(ChatEntryBuilder, TheHoleAfterTheStartSitsBeforeItsMessageAndOpensADay) {
  const int64_t noon = 20 * kDayMs + 12 * 60 * kMinuteMs;
  // The message below the hole may be days later: it gets a divider of its own.
  auto timeline = timelineOf({message("a", noon), message("b", noon + kMinuteMs)});
  // Index 1 puts the hole between a and b. They are a minute apart on the same day, yet b opens a
  // divider at 1,771,200 + 60 = 1,771,260 seconds.
  timeline.holeIndex = 1;
  EXPECT_EQ(ids(ChatEntryBuilder::build(timeline, kUtc)),
            (Strings{"divider-1771200", "hole-top", "divider-1771260", "bottom-tail"}));
  // Nothing loaded below it yet.
  timeline.holeIndex = 2;
  // An index equal to the message count puts the hole after the last message. Nothing parts a from
  // b any more, so they share the divider of a.
  EXPECT_EQ(ids(ChatEntryBuilder::build(timeline, kUtc)),
            (Strings{"divider-1771200", "hole-top", "bottom-tail"}));
}

TEST(ChatEntryBuilder, ReducedTimelineGivesPiecesAndStatusLines) {
  ChatTimelineReducer reducer([] { return int64_t{0}; });
  using namespace timeline_testing;  // NOLINT(google-build-using-namespace): event builders
  reducer.applyDelta(contentDelta("t1", "L", "B", "he"));
  reducer.applyDelta(contentDelta("t1", "L", "B", "llo"));
  // This carries the same three ids as the deltas, so its text takes the place of the streamed
  // "hello" in one row instead of adding a second.
  reducer.applyDurable(entry("1", textCompleted("t1", "L", "B", "Hello.")));
  auto timeline = reducer.applyDurable(entry("2", turnEnded("t1", agent::TurnEndReason::aborted())));
  auto entries = ChatEntryBuilder::build(*timeline, kUtc);
  // A status row is addressed like a piece of content whose id is "status-" and the message id,
  // which is why the message id appears twice.
  EXPECT_EQ(ids(entries), (Strings{"divider-0", "msg-assistant-t1-content-L#B",
                                   "msg-assistant-t1-content-status-assistant-t1", "bottom-tail"}));
  const auto& status = *entries[2].getIf<ChatEntry::Status>();
  EXPECT_EQ(status.text, "Aborted");
  EXPECT_EQ(status.kind, ChatTerminalStatus::aborted);
  EXPECT_EQ(entries[1].getIf<ChatEntry::Text>()->text, "Hello.");

  timeline = reducer.applyDurable(entry("3", llmCallFailed("c1", "boom")));
  // The failed call gets a message of its own, assistant-error-c1. Its status row is the last
  // before the tail, so it is found by counting back from the end.
  entries = ChatEntryBuilder::build(*timeline, kUtc);
  EXPECT_EQ(entries[entries.size() - 2].getIf<ChatEntry::Status>()->text, "Error: Internal error: boom");
  EXPECT_EQ(entries[entries.size() - 2].id().raw(),
            "msg-assistant-error-c1-content-status-assistant-error-c1");
}

TEST(ChatEntryBuilder, StatusLinesAndStreamingFlags) {
  // An empty line here means that no status row is expected. A failure with an empty message is
  // not such a case: the prefix "Error: " alone still makes a row.
  const struct {
    ChatMessageStatus status;
    std::string line;
    bool isStreaming;
  } cases[] = {
      {ChatMessageStatus::streaming(), "", true},
      {ChatMessageStatus::complete(), "", false},
      {ChatMessageStatus::aborted(), "Aborted", false},
      {ChatMessageStatus::interrupted(), "Interrupted", false},
      {ChatMessageStatus::failed(""), "Error: ", false},
      {ChatMessageStatus::failed("no"), "Error: no", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto entries = ChatEntryBuilder::build(
        timelineOf({message("m1", 0,
                            {ChatContent::text(ChatContentID("a"), ""),
                             ChatContent::reasoning(ChatContentID("b"), "r", true)},
                            c.status)}),
        kUtc);
    // Row 0 is the day divider, so the contents start at 1, and the empty text has its row too.
    // The flag follows the status of the message: the same two pieces stream in the first case and
    // not in the others.
    EXPECT_EQ(entries[1].getIf<ChatEntry::Text>()->isStreaming, c.isStreaming);
    EXPECT_EQ(entries[2].getIf<ChatEntry::Reasoning>()->isStreaming, c.isStreaming);
    EXPECT_TRUE(entries[2].getIf<ChatEntry::Reasoning>()->redacted);
    // Without a status line row 3 is the bottom tail, so getIf gives null and the empty string is
    // compared instead.
    const auto* status = entries[3].getIf<ChatEntry::Status>();
    EXPECT_EQ(status ? status->text : "", c.line);
    if (status) {
      EXPECT_EQ(status->contentID, ChatContentID("status-m1"));
    }
  }
}

TEST(ChatEntryBuilder, DayDividersFollowTheCalendar) {
  const int64_t evening = 20 * kDayMs - kMinuteMs;  // 23:59 UTC
  const int64_t night = 20 * kDayMs + kMinuteMs;    // 00:01 UTC the next day
  // A divider takes the time of the message that opens the day, not midnight: 10:00 on day 20 is
  // 1,728,000 + 36,000 = 1,764,000 seconds. Two hours east, 23:59 and 00:01 become 01:59 and 02:01
  // of one day, so one divider is enough. Messages are not sorted by time, so a step back to an
  // earlier day opens a divider as well.
  const struct {
    std::string name;
    int64_t first;
    int64_t second;
    ChatCalendar calendar;
    Strings entries;
  } cases[] = {
      {"one day", 20 * kDayMs + 10 * 60 * kMinuteMs, 20 * kDayMs + 18 * 60 * kMinuteMs, kUtc,
       {"divider-1764000"}},
      {"midnight between", evening, night, kUtc, {"divider-1727940", "divider-1728060"}},
      {"the same instants on one day two hours east", evening, night,
       ChatCalendar::fixedOffset(hours(2)), {"divider-1727940"}},
      {"an earlier day after a later one", night, evening, kUtc,
       {"divider-1728060", "divider-1727940"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strings dividers;
    for (const auto& entry : ChatEntryBuilder::build(
             timelineOf({message("a", c.first), message("b", c.second)}), c.calendar)) {
      if (entry.getIf<ChatEntry::DayDivider>()) dividers.push_back(entry.id().raw());
    }
    EXPECT_EQ(dividers, c.entries);
  }
}

TEST(ChatEntryBuilder, HidesOnlyTheTaskStatusToolsExactly) {
  // Names are matched whole and by case, so taskstatus and TaskStatus2 stay. Hiding tools of m
  // does not hide its failure line, and n, which holds just a hidden tool, leaves no row.
  const auto entries = ChatEntryBuilder::build(
      timelineOf({message("m", 0,
                          {toolContent("a", "TaskStatus"), toolContent("b", "TaskStop"),
                           toolContent("c", "taskstatus"), toolContent("d", "TaskStatus2"),
                           toolContent("e", "bash")},
                          ChatMessageStatus::failed("x")),
                  message("n", 0, {toolContent("f", "TaskStop")})}),
      kUtc);
  EXPECT_EQ(ids(entries), (Strings{"divider-0", "tool-c", "tool-d", "tool-e",
                                   "msg-m-content-status-m", "bottom-tail"}));
}

TEST(ChatEntryBuilder, PlacesBranchControlsByTheirBase) {
  // A fork without a base belongs before the first message and gets the id branch-root.
  const auto fork = [](std::optional<std::string> base, const std::string& active) {
    return ChatBranchFork{base ? std::optional(MessageID(*base)) : std::nullopt, BranchID(active),
                          {BranchID(active), BranchID("other")}};
  };
  const auto entries = ChatEntryBuilder::build(
      timelineOf({message("m1", 0, {}, ChatMessageStatus::aborted()), message("m2", 0)}, true,
                 {fork("m1", "x"), fork(std::nullopt, "r"), fork("m1", "y"), fork("gone", "z")}),
      kUtc);
  // The root control stands below the hole and above the first divider. Those of m1 follow its
  // status line, and the fork based on "gone" gives no row because the timeline has no such
  // message.
  EXPECT_EQ(ids(entries), (Strings{"hole-top", "branch-root", "divider-0",
                                   "msg-m1-content-status-m1", "branch-m1", "branch-m1",
                                   "bottom-tail"}));
  // Both controls of m1 share the id branch-m1, so the active branch is what shows that they keep
  // the order of the fork list.
  EXPECT_EQ(entries[4].getIf<ChatEntry::BranchControl>()->fork.activeBranchID, BranchID("x"));
  EXPECT_EQ(entries[5].getIf<ChatEntry::BranchControl>()->fork.activeBranchID, BranchID("y"));
}

TEST(ChatEntry, IdsNameWhatTheEntryShows) {
  // Milliseconds are cut toward zero when a divider id is made: 900 and -500 both give 0, while
  // -1500 gives -1 and so a double dash.
  const struct {
    ChatEntry entry;
    std::string id;
  } cases[] = {
      {ChatEntry::BottomTail{}, "bottom-tail"},
      {ChatEntry::HistoryHole{HistoryHoleEdge::top}, "hole-top"},
      {ChatEntry::HistoryHole{HistoryHoleEdge::bottom}, "hole-bottom"},
      {ChatEntry::BranchControl{{std::nullopt, BranchID("b"), {}}}, "branch-root"},
      {ChatEntry::BranchControl{{MessageID("m7"), BranchID("b"), {}}}, "branch-m7"},
      {ChatEntry::DayDivider{900}, "divider-0"},
      {ChatEntry::DayDivider{-500}, "divider-0"},
      {ChatEntry::DayDivider{-1500}, "divider--1"},
      {ChatEntry::Media{MessageID("m"), ChatContentID("c"), {}}, "msg-m-content-c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.entry.id().raw(), c.id);
  }

  // Content changes keep the id and change the value.
  const ChatEntry::Text shorter{MessageID("m"), ChatContentID("c"), ChatRole::assistant, "he", 0,
                                true};
  auto longer = shorter;
  longer.text = "hello";
  EXPECT_EQ(ChatEntry(shorter).id(), ChatEntry(longer).id());
  EXPECT_NE(ChatEntry(shorter), ChatEntry(longer));
  ChatToolActivity activity;
  activity.id = ChatActivityID("a");
  // Built before the state changes, so this entry must hold its own copy of the activity for the
  // two to differ below.
  const ChatEntry running = ChatEntry::Tool{MessageID("m"), activity};
  activity.state = ChatToolState::succeeded();
  const ChatEntry done = ChatEntry::Tool{MessageID("m"), activity};
  EXPECT_EQ(running.id(), done.id());
  EXPECT_NE(running, done);
}

TEST(ChatEntryBuilder, TheStreamingTailIsTheEndOfTheWholeList) {
  const auto streaming = [](const std::string& id, int64_t timestamp) {
    return ChatMessage{MessageID(id), ChatRole::assistant, {ChatContent::text(ChatContentID("c"), "x")},
                       timestamp, ChatMessageStatus::streaming()};
  };
  // The size counts the bottom tail, which is there even when nothing streams. A streaming message
  // adds its text row, its divider if it opens a day, and a fork based on it. When it streams
  // alone below a hole, the whole list has four rows and the tail three, since the hole stays out.
  const struct {
    const char* name;
    ChatTimeline timeline;
    std::size_t tailSize;
  } cases[] = {
      {"nothing streams", timelineOf({message("a", 0)}), 1},
      {"streams on the same day", timelineOf({message("a", 0), streaming("s", kMinuteMs)}), 2},
      {"streams on the next day", timelineOf({message("a", 0), streaming("s", kDayMs)}), 3},
      {"streams alone", timelineOf({streaming("s", 0)}, true), 3},
      {"with a fork after it",
       timelineOf({message("a", 0), streaming("s", kMinuteMs)}, false,
                  {ChatBranchFork{MessageID("s"), BranchID("b"), {BranchID("b")}}}),
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = ids(ChatEntryBuilder::build(c.timeline, kUtc));
    const auto tail = ids(ChatEntryBuilder::buildStreamingTail(c.timeline, kUtc));
    // This has to stop the test on a mismatch, because the next line steps back from the end of
    // the whole list by this size.
    ASSERT_EQ(tail.size(), c.tailSize);
    EXPECT_EQ(tail, Strings(whole.end() - static_cast<std::ptrdiff_t>(tail.size()), whole.end()));
  }
}

}  // namespace
}  // namespace brivel::chat
