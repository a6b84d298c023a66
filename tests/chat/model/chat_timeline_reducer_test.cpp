/*
 * Feeds a ChatTimelineReducer hand-built agent events and compares the timelines it returns,
 * mostly as the compact strings of describe(). Events go in by two routes: applyDurable takes a
 * log entry with an id and folds it once, while applyDelta takes a bare live event. replaceAll and
 * prependEarlier load pages of history, and applyMediaUpdate patches one media part. A reply grows
 * in streamingMessage until its turn ends, a call fails or another turn writes, and then moves to
 * sealedMessages. Table cases each run on a fresh reducer, so a row's result depends on its own
 * events and their order alone.
 */
#include "chat/model/chat_timeline_reducer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/messages/stored_media_bytes.hpp"
#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/timeline_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
using Strings = std::vector<std::string>;

// A reducer whose live events are stamped 1000, 1001, ... so that timelines compare exactly.
struct ReducerFixture {
  int64_t now = 1000;
  // The clock captures this and reads now only when the reducer asks for a time. A fixture must
  // therefore stay where it was built: the reducer in a copied or moved one would go on reading
  // and advancing the first object's counter.
  ChatTimelineReducer reducer{[this] { return now++; }};
  int durableCount = 0;

  // Gives each event a new entry id, e1, e2 and so on, because the reducer drops an entry whose id
  // it has folded before. Two equal events sent through here both reach the folding code; tests of
  // repeated entries call the reducer directly with ids of their own.
  ChatTimelineReducer::TimelinePtr durable(agent::AgentEvent event, int64_t timestamp = 0) {
    return reducer.applyDurable(entry("e" + std::to_string(++durableCount), std::move(event),
                                      timestamp));
  }
  // There is no entry id on this route, so a repeat can't be recognised by one. Some tests also
  // send completions and failures this way, and they are folded like deltas.
  ChatTimelineReducer::TimelinePtr live(const agent::AgentEvent& event) {
    return reducer.applyDelta(event);
  }
};

// Without a message id in the event, the id is made from the turn: t1 gives the message user-t1.
// Part ids add the message id and the item's index, so "a" and "b" become user-user-t1-0 and
// user-user-t1-1. With the id m9 the message is m9 and its part user-m9-0, and an empty text still
// makes a part.
TEST(ChatTimelineReducer, PromptBecomesASealedUserMessageOnce) {
  ReducerFixture fixture;
  auto timeline = fixture.durable(prompted("t1", {"a", "b"}), 5);
  // In these strings a message reads id:status{parts}, with a leading * while it streams. A text
  // part is id=text, a reasoning part id~text, a media part id@kind, and a tool card
  // tool-id(name|arguments|state|result), where ? stands for no name and - for no result.
  EXPECT_EQ(describe(*timeline), (Strings{"user-t1:complete{user-user-t1-0=a,user-user-t1-1=b}"}));
  EXPECT_EQ(timeline->activeLeaf, MessageID("user-t1"));
  EXPECT_EQ(timeline->sealedMessages[0].role, ChatRole::user);
  EXPECT_EQ(timeline->sealedMessages[0].timestamp, 5);

  // A second prompt of the same turn without a message id is the same message.
  fixture.durable(prompted("t2", {"c"}));
  timeline = fixture.durable(prompted("t1", {"other"}));
  // Three prompts under three different entry ids give two messages, so the repeat is matched by
  // message id and not by entry id. The active leaf still follows the repeat, back from user-t2 to
  // user-t1.
  EXPECT_EQ(timeline->sealedMessages.size(), 2U);
  EXPECT_EQ(timeline->activeLeaf, MessageID("user-t1"));
  // A message id of the event names the message.
  timeline = fixture.durable(prompted("t3", {""}, "m9"));
  EXPECT_EQ(describe(*timeline).back(), "m9:complete{user-m9-0=}");
}

// Deltas append, so "he" and "llo" make "hello", but a completed text replaces what the deltas
// built: "Hello." takes over the same part L#B instead of following it. The turn's end then moves
// the message to the sealed list under the same id and with its parts intact, and only the status
// tells how it ended.
TEST(ChatTimelineReducer, DeltasStreamIntoTheTurnsMessageUntilItEnds) {
  ReducerFixture fixture;
  fixture.live(contentDelta("t1", "L", "B", "he"));
  auto timeline = fixture.live(contentDelta("t1", "L", "B", "llo"));
  EXPECT_EQ(describe(*timeline), (Strings{"*assistant-t1:streaming{L#B=hello}"}));
  EXPECT_EQ(timeline->activeLeaf, MessageID("assistant-t1"));
  // The stamp is the time of the first delta. The second delta leaves it alone, so a message keeps
  // its time while it grows.
  EXPECT_EQ(timeline->streamingMessage->timestamp, 1000);
  timeline = fixture.durable(textCompleted("t1", "L", "B", "Hello."));
  EXPECT_EQ(describe(*timeline), (Strings{"*assistant-t1:streaming{L#B=Hello.}"}));
  timeline = fixture.durable(turnEnded("t1", agent::TurnEndReason::aborted()));
  EXPECT_EQ(describe(*timeline), (Strings{"assistant-t1:aborted{L#B=Hello.}"}));
  EXPECT_EQ(timeline->streamingMessage, nullptr);
  EXPECT_TRUE(timeline->forks.empty());
}

// A part is found by its call, its block and its kind together. L1/B0 as reasoning, L1/B0 as text
// and L2/B0 as text are three parts, listed in the order they first appeared. The later "ing" goes
// back to the first part although a text part has followed it.
TEST(ChatTimelineReducer, PartsFollowTheirBlocks) {
  ReducerFixture fixture;
  fixture.live(reasoningDelta("t1", "L1", "B0", "think"));
  fixture.live(contentDelta("t1", "L1", "B0", "text"));  // same id, another kind: a new part
  fixture.live(reasoningDelta("t1", "L1", "B0", "ing"));
  fixture.live(contentDelta("t1", "L2", "B0", "second call"));
  // The last argument is true here and shows as the ! after "thought"; the completion further down
  // passes false and shows none.
  auto timeline = fixture.durable(reasoningCompleted("t1", "L1", "B0", "thought", true));
  EXPECT_EQ(describe(*timeline),
            (Strings{"*assistant-t1:streaming{L1#B0~thought!,L1#B0=text,L2#B0=second call}"}));

  // Text first: the reasoning after it still grows one part, and completing either kind
  // replaces only its own.
  ReducerFixture textFirst;
  textFirst.live(contentDelta("t1", "L", "B", "te"));
  textFirst.live(reasoningDelta("t1", "L", "B", "thi"));
  textFirst.live(reasoningDelta("t1", "L", "B", "nk"));
  textFirst.live(contentDelta("t1", "L", "B", "xt"));
  textFirst.live(reasoningCompleted("t1", "L", "B", "thought", false));
  timeline = textFirst.durable(textCompleted("t1", "L", "B", "Text."));
  EXPECT_EQ(describe(*timeline), (Strings{"*assistant-t1:streaming{L#B=Text.,L#B~thought}"}));
}

// A delta writes its text after the text so far, which earlier timelines share: each timeline,
// and each copy of one, must still show what it showed when it was made.
TEST(ChatTimelineReducer, DeltasLeaveEarlierTimelinesAsTheyWere) {
  // The field last is what the final timeline must show; the earlier ones are held to what they
  // showed themselves. In "blocks in turn" a, c and e land in B0, b and d in B1, r and s in B2,
  // which gives ace, bd and rs. A delta after a completion appends to the completed text, so
  // "Draft." and " More" give "Draft. More". After a failed call, a further delta of the same turn
  // sets its message streaming again and keeps the "a" it already had.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> events;
    Strings last;
  } cases[] = {
      {"text",
       {contentDelta("t1", "L", "B", "he"), contentDelta("t1", "L", "B", "llo"),
        contentDelta("t1", "L", "B", " world")},
       {"*assistant-t1:streaming{L#B=hello world}"}},
      {"reasoning",
       {reasoningDelta("t1", "L", "B", "thi"), reasoningDelta("t1", "L", "B", "nk"),
        reasoningDelta("t1", "L", "B", "ing")},
       {"*assistant-t1:streaming{L#B~thinking}"}},
      {"blocks in turn",
       {contentDelta("t1", "L", "B0", "a"), contentDelta("t1", "L", "B1", "b"),
        contentDelta("t1", "L", "B0", "c"), reasoningDelta("t1", "L", "B2", "r"),
        contentDelta("t1", "L", "B1", "d"), reasoningDelta("t1", "L", "B2", "s"),
        contentDelta("t1", "L", "B0", "e")},
       {"*assistant-t1:streaming{L#B0=ace,L#B1=bd,L#B2~rs}"}},
      {"after a completed block",
       {contentDelta("t1", "L", "B", "dra"), textCompleted("t1", "L", "B", "Draft."),
        contentDelta("t1", "L", "B", " More"), reasoningCompleted("t1", "L", "R", "why", false),
        reasoningDelta("t1", "L", "R", " not")},
       {"*assistant-t1:streaming{L#B=Draft. More,L#R~why not}"}},
      {"a turn streaming again after a failed call",
       {contentDelta("t1", "L", "B", "a"), llmCallFailed("L", "boom"),
        contentDelta("t1", "L", "B", "b"), contentDelta("t1", "L", "B", "c")},
       {"*assistant-t1:streaming{L#B=abc}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReducerFixture fixture;
    std::vector<ChatTimelineReducer::TimelinePtr> timelines;
    std::vector<ChatTimeline> copies;
    std::vector<Strings> shown;
    for (const auto& event : c.events) {
      // Each description is taken at once, before the next event can touch the text. The pointer
      // and the copy are both kept because either may share its text with the timelines that
      // follow.
      timelines.push_back(fixture.live(event));
      copies.push_back(*timelines.back());
      shown.push_back(describe(*timelines.back()));
    }
    // The comparison waits until all events have run, since a check made right after each event
    // would miss a later delta writing into shared text. In the "text" case the first timeline
    // must still read "he" once the third one reads "hello world".
    for (std::size_t index = 0; index < shown.size(); ++index) {
      SCOPED_TRACE(index);
      EXPECT_EQ(describe(*timelines[index]), shown[index]);
      EXPECT_EQ(describe(copies[index]), shown[index]);
    }
    EXPECT_EQ(shown.back(), c.last);
  }
}

// The rows fix what seals a streaming message, with which status and at which place. An end seals
// it only if it names the same turn, while output of another turn seals it as interrupted. After a
// failed call has sealed the message, the turn's end finds nothing left to seal and adds no second
// one. A failed call with nothing streaming makes a message of its own, named after the call.
TEST(ChatTimelineReducer, SealsOnEndsInterruptionsAndFailures) {
  // The prompt rows differ in where the reply lands. If t1 wrote nothing after the prompt of t2
  // and t2 then writes, the cut-off reply goes above that prompt. If t1 wrote "z" after the
  // prompt, its reply "xz" stays below it. A reply that ends normally is listed below too, yet the
  // active leaf remains the prompt user-t2.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> events;
    Strings messages;
    std::string activeLeaf;
  } cases[] = {
      {"another turn's end leaves the message streaming",
       {contentDelta("t1", "L", "B", "x"), turnEnded("t2")},
       {"*assistant-t1:streaming{L#B=x}"},
       "assistant-t1"},
      {"another turn's output interrupts it",
       {contentDelta("t1", "L", "B", "x"), contentDelta("t2", "M", "B", "y")},
       {"assistant-t1:interrupted{L#B=x}", "*assistant-t2:streaming{M#B=y}"},
       "assistant-t2"},
      {"a failed call with nothing streaming stands alone",
       {llmCallFailed("c1", "boom")},
       {"assistant-error-c1:failed(Internal error: boom)"
        "{}"},
       "assistant-error-c1"},
      {"a failed title call with nothing streaming stands alone too",
       {llmCallFailed("c1", "boom", agent::LLMRunPurpose::titleGeneration)},
       {"assistant-error-c1:failed(Internal error: boom){}"},
       "assistant-error-c1"},
      {"a failed call of the turn seals its message once",
       {contentDelta("t1", "L", "B", "x"), llmCallFailed("c1", "boom"),
        turnEnded("t1", agent::TurnEndReason::failed(
                            agent::AgentFailure::internalError("boom")))},
       {"assistant-t1:failed(Internal error: boom){L#B=x}"},
       "assistant-t1"},
      {"a turn that streamed nothing leaves nothing",
       {turnEnded("t1", agent::TurnEndReason::aborted())},
       {},
       ""},
      {"a prompt during the stream is listed before the reply",
       {prompted("t0", {"q"}), contentDelta("t1", "L", "B", "x"), prompted("t2", {"next"}),
        turnEnded("t1")},
       {"user-t0:complete{user-user-t0-0=q}", "user-t2:complete{user-user-t2-0=next}",
        "assistant-t1:complete{L#B=x}"},
       "user-t2"},
      {"another turn's output after a prompt shows the reply cut off above that prompt",
       {prompted("t0", {"q"}), contentDelta("t1", "L", "B", "x"), prompted("t2", {"next"}),
        contentDelta("t2", "M", "B", "y")},
       {"user-t0:complete{user-user-t0-0=q}", "assistant-t1:interrupted{L#B=x}",
        "user-t2:complete{user-user-t2-0=next}", "*assistant-t2:streaming{M#B=y}"},
       "assistant-t2"},
      {"a reply that went on after a prompt stays below it when cut off",
       {prompted("t0", {"q"}), contentDelta("t1", "L", "B", "x"), prompted("t2", {"next"}),
        contentDelta("t1", "L", "B", "z"), contentDelta("t2", "M", "B", "y")},
       {"user-t0:complete{user-user-t0-0=q}", "user-t2:complete{user-user-t2-0=next}",
        "assistant-t1:interrupted{L#B=xz}", "*assistant-t2:streaming{M#B=y}"},
       "assistant-t2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReducerFixture fixture;
    ChatTimelineReducer::TimelinePtr timeline;
    for (const auto& event : c.events) {
      // The event itself tells by isDurable() which route it takes, so a row can mix deltas with
      // log events and keep them in the order they happen. Only the timeline after the last event
      // is compared.
      timeline = event.isDurable() ? fixture.durable(event) : fixture.live(event);
    }
    EXPECT_EQ(describe(*timeline), c.messages);
    // A timeline without a leaf is compared through a default-built MessageID, so the row whose
    // turn left nothing needs no check of its own.
    EXPECT_EQ(timeline->activeLeaf.value_or(MessageID()).raw(), c.activeLeaf);
  }
}

TEST(ChatTimelineReducer, ToolCallsFromLiveEvents) {
  ReducerFixture fixture;
  fixture.live(toolStarted("t1", "c", std::nullopt));
  // A second start of a known call changes nothing, not even the missing name: the card still
  // shows ? until the completed call brings the name "read".
  fixture.live(toolStarted("t1", "c", "ignored"));
  fixture.live(toolDelta("t1", "c", R"({"path":)"));
  // Argument deltas are kept as raw text and joined, so the card can show them before they form
  // whole JSON: {"path": and "p"} become {"path":"p"}.
  auto timeline = fixture.live(toolDelta("t1", "c", R"("p"})"));
  EXPECT_EQ(describe(*timeline), (Strings{R"(*assistant-t1:streaming{tool-c(?|{"path":"p"}|running|-)})"}));
  // The completed call replaces both the name and the argument text. The arguments are written out
  // again from the JSON value with their keys in order, so limit comes before path although path
  // was given first.
  fixture.durable(toolCompleted("t1", "c", "read",
                                agent::JSONValue::object({{"path", "p"}, {"limit", 2}})));
  // Updates name only the call, not the turn, and each kind folds in its own way: text deltas
  // append, so "out" and "put" give "output", while a status replaces the one before and loses the
  // blanks around it. The progress update leaves the output and the status standing.
  fixture.live(toolUpdated("c", agent::ToolCallUpdate::textDelta("out")));
  fixture.live(toolUpdated("c", agent::ToolCallUpdate::textDelta("put")));
  fixture.live(toolUpdated("c", agent::ToolCallUpdate::status("  reading \n")));
  timeline = fixture.live(toolUpdated("c", agent::ToolCallUpdate::progress(2, 5)));
  // Taken as a copy, since timeline is assigned again below and a reference into the old one could
  // then dangle.
  auto activity = *timeline->streamingMessage->content[0].getIf<ChatToolActivity>();
  EXPECT_EQ(activity.name, "read");
  EXPECT_EQ(activity.arguments, R"({"limit":2,"path":"p"})");
  EXPECT_EQ(activity.liveOutput, "output");
  EXPECT_EQ(activity.statusText, "reading");
  EXPECT_EQ(activity.progress, (ChatToolProgress{2, 5}));
  // Trimmed, this status is empty, and that clears the earlier "reading" instead of showing a
  // blank line.
  timeline = fixture.live(toolUpdated("c", agent::ToolCallUpdate::status(" \n ")));
  activity = *timeline->streamingMessage->content[0].getIf<ChatToolActivity>();
  EXPECT_EQ(activity.statusText, std::nullopt);
  // Finished, the card holds what the history holds: nothing of what the run reported.
  fixture.live(toolUpdated("c", agent::ToolCallUpdate::status("Reading src/main.cpp")));
  timeline = fixture.durable(toolSucceeded("c", {"done"}));
  activity = *timeline->streamingMessage->content[0].getIf<ChatToolActivity>();
  EXPECT_EQ(activity.result, std::optional<SharedText>("done"));
  EXPECT_EQ(activity.liveOutput, "");
  EXPECT_EQ(activity.statusText, std::nullopt);
  EXPECT_EQ(activity.progress, std::nullopt);
  // An update for a call nobody started changes nothing and still gives the timeline.
  const auto before = *timeline;
  timeline = fixture.live(toolUpdated("unknown", agent::ToolCallUpdate::textDelta("x")));
  // Unlike a repeated durable entry, which answers with nullptr, an event without effect on this
  // route returns a timeline.
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(*timeline, before);
}

TEST(ChatTimelineReducer, AFinishedCallsTextsAreSharedByLaterTimelinesAndTheirEntries) {
  // The rows of a streaming reply are built again at every delta: a finished call's arguments
  // and result must come along as references, not as copies of megabytes.
  ReducerFixture fixture;
  const std::string output(1 << 16, 'x');
  fixture.durable(toolCompleted("t1", "c", "bash", agent::JSONValue::object({{"command", "ls"}})));
  auto timeline = fixture.durable(toolSucceeded("c", {output}));
  const auto& finished = *timeline->streamingMessage->content[0].getIf<ChatToolActivity>();
  ASSERT_TRUE(finished.result.has_value());
  // Addresses are compared because a copied text would be equal as well and prove nothing. The
  // variable timeline stays alive to the end of the test, so the first buffers can't be freed and
  // their addresses reused.
  const auto* result = finished.result->view().data();
  const auto* arguments = finished.arguments.view().data();
  const auto later = fixture.live(contentDelta("t1", "L", "B", "done"));
  const auto& shown = *later->streamingMessage->content[0].getIf<ChatToolActivity>();
  EXPECT_EQ(shown.result->view().data(), result);
  EXPECT_EQ(shown.arguments.view().data(), arguments);
  // The sharing has to last one step further, into the entries that the builder makes from the
  // timeline, so the result's address is compared there too.
  for (const auto& entry : ChatEntryBuilder::buildStreamingTail(*later, ChatCalendar::local())) {
    if (const auto* tool = entry.getIf<ChatEntry::Tool>()) {
      EXPECT_EQ(tool->activity.result->view().data(), result);
    }
  }
}

// A page of history has no start event: the completed call alone makes the card, and the answer
// that follows finds it by its call id. Text items are joined without a separator, so "x" and "y"
// give "xy", and a success without text leaves the result absent. No turn end is in the page, so
// the message is still streaming.
TEST(ChatTimelineReducer, ToolCallsFromHistory) {
  const auto arguments = agent::JSONValue::object({{"path", "p"}, {"command", "ls"}});
  const struct {
    std::string name;
    agent::AgentEvent completion;
    std::string card;
  } cases[] = {
      {"success joins the text items", toolSucceeded("c", {"x", "y"}),
       R"(tool-c(bash|{"command":"ls","path":"p"}|succeeded|xy))"},
      {"success without text has no result", toolSucceeded("c", {}),
       R"(tool-c(bash|{"command":"ls","path":"p"}|succeeded|-))"},
      {"failure shows its display text",
       toolFailed("c", agent::AgentFailure::tool("bash", "exit 1")),
       R"(tool-c(bash|{"command":"ls","path":"p"}|failed|)" +
           agent::AgentFailure::tool("bash", "exit 1").displayMessage() + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatTimelineReducer reducer;
    const auto timeline = reducer.replaceAll(
        {entry("1", toolCompleted("t1", "c", "bash", arguments)), entry("2", c.completion)},
        false);
    EXPECT_EQ(describe(*timeline), (Strings{"*assistant-t1:streaming{" + c.card + "}"}));
    // A failed state carries its own text beside the card's result, and the two must agree.
    if (c.card.find("failed") != std::string::npos) {
      const auto& activity = *timeline->streamingMessage->content[0].getIf<ChatToolActivity>();
      EXPECT_EQ(activity.state, ChatToolState::failed(activity.result->str()));
    }
  }
}

// A session reopened after its process died while tools ran: each card ends completed or
// failed as interrupted, never running, whether the reopened history answered the call in the
// log before the turn's end, after an end stored earlier, or could not store the answer.
TEST(ChatTimelineReducer, CardsOfAnInterruptedTurnEndCompletedOrInterrupted) {
  const std::string interruptedText(agent::kInterruptedToolCallText);
  const auto interrupted = agent::AgentFailure::tool("slow", interruptedText).displayMessage();
  // Braces after auto make a std::initializer_list, whose elements live as long as this variable.
  // The quick call has its answer here and the slow one has none, so that each row decides only
  // what becomes of the slow one.
  const auto calls = {toolCompleted("t1", "q1", "quick", agent::JSONValue::Object{}),
                      toolCompleted("t1", "s1", "slow", agent::JSONValue::Object{}),
                      toolSucceeded("q1", {"quick ok"})};
  const auto ended = turnEnded("t1", agent::TurnEndReason::interrupted());
  const auto answered = toolFailed("s1", agent::AgentFailure::tool("slow", interruptedText));
  // The rows put the answer before the turn's end, after it, or nowhere. An end settles the open
  // card as failed, and a later answer may still replace that: with the output "x" it turns the
  // card to succeeded.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> after;
    std::string slowResult;
  } cases[] = {
      {"answered before the turn's end", {answered, ended}, interrupted},
      {"answered after an end stored earlier", {ended, answered}, interrupted},
      {"answered with its output after an end stored earlier", {ended, toolSucceeded("s1", {"x"})},
       "x"},
      {"never answered", {ended}, interrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<agent::AgentEventEntry> history;
    // The id is the number of entries so far, read before the new one is added. Ids must differ
    // within a page because an entry whose id was folded before is dropped.
    for (const auto& event : calls) history.push_back(entry(std::to_string(history.size()), event));
    for (const auto& event : c.after) {
      history.push_back(entry(std::to_string(history.size()), event));
    }
    ChatTimelineReducer reducer;
    const auto timeline = reducer.replaceAll(history, false);
    ASSERT_EQ(timeline->sealedMessages.size(), 1U);
    const auto& message = timeline->sealedMessages[0];
    // This holds in all four rows. An answer that arrives after the end changes the card but not
    // the message, which stays interrupted even when the slow tool succeeded in the end.
    EXPECT_EQ(message.status, ChatMessageStatus::interrupted());
    ASSERT_EQ(message.content.size(), 2U);
    const auto& quick = *message.content[0].getIf<ChatToolActivity>();
    EXPECT_EQ(quick.state, ChatToolState::succeeded());
    EXPECT_EQ(quick.result->str(), "quick ok");
    const auto& slow = *message.content[1].getIf<ChatToolActivity>();
    // Settled where nothing answered it, the card holds no result for a later one to replace.
    EXPECT_EQ(slow.result ? slow.result->str() : interrupted, c.slowResult);
    EXPECT_EQ(slow.state, c.slowResult == "x" ? ChatToolState::succeeded()
                                              : ChatToolState::failed(interrupted));
  }
  // Live, a turn cut off while its tool runs leaves no card running either.
  ReducerFixture fixture;
  (void)fixture.live(toolStarted("t1", "s1", "slow"));
  // The call was only started, with neither a completion nor an answer. The turn's end must still
  // settle the card, with the same text as in a reopened history.
  const auto timeline = fixture.durable(ended);
  const auto& slow = *timeline->sealedMessages[0].content.at(0).getIf<ChatToolActivity>();
  EXPECT_EQ(slow.state, ChatToolState::failed(interrupted));
}

// A reply cut off after a whole call, before its tool could run (the stream dropped, or Stop):
// the turn ends aborted or failed, and its card runs no more, live or reopened.
TEST(ChatTimelineReducer, ACallOfATurnEndedAbortedOrFailedRunsNoMore) {
  const auto interrupted =
      agent::AgentFailure::tool("bash", std::string(agent::kInterruptedToolCallText))
          .displayMessage();
  const auto call = toolCompleted("t1", "c1", "bash", agent::JSONValue::Object{});
  // In the last row the failed call seals the message before the turn's end arrives, and that end
  // gives no failure reason. The card must therefore be settled by the failed call as well, not
  // only by a turn that ends aborted or failed.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> ending;
  } cases[] = {
      {"aborted", {turnEnded("t1", agent::TurnEndReason::aborted())}},
      {"failed", {turnEnded("t1", agent::TurnEndReason::failed(
                                      agent::AgentFailure::internalError("stream ended")))}},
      {"its call failed", {llmCallFailed("L", "stream ended"), turnEnded("t1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<agent::AgentEventEntry> history{entry("0", call)};
    for (const auto& event : c.ending) {
      history.push_back(entry(std::to_string(history.size()), event));
    }
    ChatTimelineReducer reducer;
    const auto timeline = reducer.replaceAll(history, false);
    // Stops the case here if nothing was sealed, since indexing an empty list below would be
    // undefined behaviour.
    ASSERT_FALSE(timeline->sealedMessages.empty());
    const auto* card = timeline->sealedMessages[0].content.at(0).getIf<ChatToolActivity>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->state, ChatToolState::failed(interrupted));

    // The same call and ending once more, now event by event and with a start before the call, to
    // show that a live card ends in the same state as one read back from history.
    ReducerFixture fixture;
    (void)fixture.live(toolStarted("t1", "c1", "bash"));
    (void)fixture.durable(call);
    std::shared_ptr<const ChatTimeline> live;
    for (const auto& event : c.ending) live = fixture.durable(event);
    ASSERT_FALSE(live->sealedMessages.empty());
    const auto* liveCard = live->sealedMessages[0].content.at(0).getIf<ChatToolActivity>();
    ASSERT_NE(liveCard, nullptr);
    EXPECT_EQ(liveCard->state, ChatToolState::failed(interrupted));
  }
}

TEST(ChatTimelineReducer, DurableEntriesFoldOnce) {
  ReducerFixture fixture;
  // Goes past the fixture's helper, which would give each call a fresh id. Here the ids "a" and
  // "b" have to repeat.
  auto first = fixture.reducer.applyDurable(entry("a", prompted("t1", {"q"})));
  EXPECT_EQ(fixture.reducer.applyDurable(entry("a", prompted("t1", {"q"}))), nullptr);
  // An ignored kind still answers with the (unchanged) timeline.
  const auto model = fixture.reducer.applyDurable(
      entry("b", agent::AgentEvent::reasoningChanged({agent::ReasoningLevel::high})));
  // The two answers mean different things: nullptr says the entry was folded before, a timeline
  // says it was taken in now, even if nothing in it changed. The ignored kind is remembered as
  // well, so its second arrival gives nullptr.
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(*model, *first);
  EXPECT_EQ(fixture.reducer.applyDurable(
                entry("b", agent::AgentEvent::reasoningChanged({agent::ReasoningLevel::high}))),
            nullptr);
}

TEST(ChatTimelineReducer, ReplaceAllStartsOverAndKeepsTheActiveLeaf) {
  ChatTimelineReducer reducer;
  reducer.applyDurable(entry("a", prompted("t1", {"q"})));
  // An empty page clears the messages and the memory of folded entry ids, and its second argument
  // becomes hasEarlier. The active leaf survives and names user-t1 even while no such message is
  // in the timeline.
  auto timeline = reducer.replaceAll({}, true);
  EXPECT_TRUE(timeline->messages().empty());
  EXPECT_TRUE(timeline->hasEarlier);
  EXPECT_EQ(timeline->activeLeaf, MessageID("user-t1"));
  // The entry folded before the reset is folded again.
  EXPECT_NE(reducer.applyDurable(entry("a", prompted("t1", {"q"}))), nullptr);
}

// The end of a page seals nothing. Without an end event the reply stays in streamingMessage, where
// later deltas of the turn can still extend it.
TEST(ChatTimelineReducer, HistoryPageEndingInsideATurnLeavesItStreaming) {
  ChatTimelineReducer reducer;
  const auto timeline = reducer.replaceAll(
      {entry("1", prompted("t1", {"q"})), entry("2", textCompleted("t1", "L", "B", "part"))},
      false);
  EXPECT_EQ(describe(*timeline), (Strings{"user-t1:complete{user-user-t1-0=q}",
                                          "*assistant-t1:streaming{L#B=part}"}));
}

TEST(ChatTimelineReducer, PrependEarlierPutsOlderMessagesFirst) {
  ChatTimelineReducer reducer;
  reducer.replaceAll({entry("3", prompted("t2", {"second"})), entry("4", turnEnded("t2"))}, true);
  reducer.applyDelta(contentDelta("t3", "L", "B", "live"));
  // The older page overlaps the first one in entry 3, and user-t2 must still show once. The older
  // messages go in front, the live reply stays last and keeps the active leaf, and the false given
  // here replaces the earlier hasEarlier.
  auto timeline = reducer.prependEarlier(
      {entry("1", prompted("t1", {"first"})), entry("2", textCompleted("t1", "L0", "B", "one")),
       entry("2b", turnEnded("t1")), entry("3", prompted("t2", {"second"}))},
      false);
  EXPECT_EQ(describe(*timeline),
            (Strings{"user-t1:complete{user-user-t1-0=first}", "assistant-t1:complete{L0#B=one}",
                     "user-t2:complete{user-user-t2-0=second}",
                     "*assistant-t3:streaming{L#B=live}"}));
  EXPECT_FALSE(timeline->hasEarlier);
  EXPECT_EQ(timeline->activeLeaf, MessageID("assistant-t3"));

  // A page of messages already shown changes only hasEarlier.
  const auto before = *timeline;
  // The entry id "x" is new, so it is the message id user-t1 that marks this prompt as already
  // shown.
  timeline = reducer.prependEarlier({entry("x", prompted("t1", {"first"}))}, true);
  // Comparing whole timelines after changing one field of the copy shows that nothing else moved,
  // neither the order nor the leaf nor the live reply.
  auto expected = before;
  expected.hasEarlier = true;
  EXPECT_EQ(*timeline, expected);
}

TEST(ChatTimelineReducer, PromptMediaBecomeMediaParts) {
  ChatTimelineReducer reducer;
  const std::vector<uint8_t> pdf = {'%', 'P', 'D', 'F'};
  auto image = agent::AgentContent::image(
      {agent::AgentMedia::Source::url("https://x/a.png"), "image/png", "a.png"});
  auto file = agent::AgentContent::file(
      {agent::AgentMedia::Source::bytes(pdf), "application/pdf", "doc.pdf"});
  // The source decides the first state of a part: a URL starts as remotePending and offers the URL
  // as its resource, while bytes are available at once. The file name becomes the caption in both
  // cases.
  const auto timeline = reducer.applyDurable(entry(
      "1", agent::AgentEvent::prompted({agent::TurnID("t1"), std::nullopt, {image, file}})));
  const auto& parts = timeline->sealedMessages[0].content;
  const auto& remote = parts[0].getIf<ChatContent::Media>()->media;
  EXPECT_EQ(remote.kind, ChatMediaKind::image);
  EXPECT_EQ(remote.state, ChatMediaState::remotePending("https://x/a.png"));
  EXPECT_EQ(remote.resource(), ChatMediaResource::url("https://x/a.png"));
  EXPECT_EQ(remote.caption, "a.png");
  EXPECT_EQ(remote.intrinsicSize, std::nullopt);
  const auto& local = parts[1].getIf<ChatContent::Media>()->media;
  EXPECT_EQ(local.kind, ChatMediaKind::file);
  // The expected resource is built on a fresh buffer, so this equality is about the bytes and
  // their type, not about which buffer holds them.
  EXPECT_EQ(local.state,
            ChatMediaState::available(ChatMediaResource::bytes(
                std::make_shared<const std::vector<uint8_t>>(pdf), "application/pdf")));
  EXPECT_EQ(local.caption, "doc.pdf");
  EXPECT_EQ(local.mediaType, "application/pdf");
  // The transcript keeps no copy of its own: the part holds the prompt's buffer.
  EXPECT_EQ(*local.resource()->bytesIf(), *file.mediaIf()->source.sharedBytesIf());
}

// An image's size is known before any decode from what its bytes store, inline or left in
// the history's file, so its row has its final height at once.
TEST(ChatTimelineReducer, ImagePartsTakeTheSizeTheirBytesStore) {
  using Source = agent::AgentMedia::Source;
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end. The 24 bytes are the 8 of the PNG signature, 4 of chunk length, 4 of the name IHDR, and
  // width and height of 4 each, most significant byte first: 0x05A0 is 1440 and 0x0384 is 900.
  const std::string_view pngHeader("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x05\xA0\0\0\x03\x84", 24);
  const std::vector<uint8_t> png(pngHeader.begin(), pngHeader.end());
  const auto stored = [](std::optional<platform::ImagePixelSize> pixelSize) {
    // Never read: the size comes from what the history reader recorded.
    return Source::stored({"/nowhere/segment.jsonl", 100, 40'000, 30'000, pixelSize});
  };
  // A stored image takes its recorded size, with the sides swapped when the turned flag is set:
  // 1600 by 1000 becomes 1000 by 1600. Where no size can be had the field stays empty, and a file
  // part gets none even when its bytes are the same PNG that gives an image its size.
  const struct {
    const char* name;
    agent::AgentContent content;
    std::optional<ChatMediaIntrinsicSize> size;
  } cases[] = {
      {"inline png", agent::AgentContent::image({Source::bytes(png), "image/png", {}}),
       ChatMediaIntrinsicSize{1440, 900}},
      {"stored image with its size",
       agent::AgentContent::image({stored(platform::ImagePixelSize{1600, 1000}), "image/jpeg", {}}),
       ChatMediaIntrinsicSize{1600, 1000}},
      {"stored photo turned a quarter shows its height wide",
       agent::AgentContent::image(
           {stored(platform::ImagePixelSize{1600, 1000, true}), "image/jpeg", {}}),
       ChatMediaIntrinsicSize{1000, 1600}},
      {"stored bytes without a size", agent::AgentContent::image({stored({}), "image/jpeg", {}}),
       std::nullopt},
      {"inline bytes that are no image",
       agent::AgentContent::image({Source::bytes({1, 2, 3}), "image/png", {}}), std::nullopt},
      {"a file, even one holding an image",
       agent::AgentContent::file({Source::bytes(png), "image/png", "shot.png"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatTimelineReducer reducer;
    const auto timeline = reducer.applyDurable(
        entry("1", agent::AgentEvent::prompted({agent::TurnID("t1"), std::nullopt, {c.content}})));
    EXPECT_EQ(
        timeline->sealedMessages[0].content[0].getIf<ChatContent::Media>()->media.intrinsicSize,
        c.size);
  }
}

TEST(ChatTimelineReducer, MediaUpdatesPatchTheirPart) {
  ChatTimelineReducer reducer;
  auto image = agent::AgentContent::image(
      {agent::AgentMedia::Source::url("https://x/a.png"), "image/png", std::nullopt});
  reducer.applyDurable(
      entry("1", agent::AgentEvent::prompted({agent::TurnID("t1"), std::nullopt, {image}})));
  // An update finds its part by message id and content id together; both must match.
  const ChatMediaTarget target{MessageID("user-t1"), ChatContentID("user-user-t1-0")};
  const auto size = ChatMediaIntrinsicSize{40, 30};

  // Same state: nothing changed.
  EXPECT_EQ(reducer.applyMediaUpdate({target, ChatMediaState::remotePending("https://x/a.png"),
                                      std::nullopt}),
            nullptr);
  // Here the size comes with the download state, before any bytes. The next update carries no size
  // and must not erase this one.
  auto timeline = reducer.applyMediaUpdate(
      {target, ChatMediaState::downloading("https://x/a.png", std::nullopt), size});
  ASSERT_NE(timeline, nullptr);
  const auto bytes = ChatMediaResource::bytes(
      std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2}), "image/png");
  timeline = reducer.applyMediaUpdate({target, ChatMediaState::available(bytes), std::nullopt});
  ASSERT_NE(timeline, nullptr);
  const auto& media = timeline->sealedMessages[0].content[0].getIf<ChatContent::Media>()->media;
  EXPECT_EQ(media.state, ChatMediaState::available(bytes));
  EXPECT_EQ(media.intrinsicSize, size);  // kept: the update carried none
  EXPECT_EQ(media.kind, ChatMediaKind::image);

  // Unknown messages, unknown parts and parts that are no media change nothing.
  for (const auto& missing :
       {ChatMediaTarget{MessageID("nope"), target.contentID},
        ChatMediaTarget{target.messageID, ChatContentID("nope")}}) {
    EXPECT_EQ(reducer.applyMediaUpdate({missing, ChatMediaState::available(bytes), size}),
              nullptr);
  }
  // Both ids of the next target exist, but the part is text, so the update must leave it alone and
  // answer nullptr.
  reducer.applyDurable(entry("2", prompted("t2", {"text"})));
  EXPECT_EQ(reducer.applyMediaUpdate({{MessageID("user-t2"), ChatContentID("user-user-t2-0")},
                                      ChatMediaState::available(bytes),
                                      size}),
            nullptr);
}

// A tool's media show below its card, whatever came after the card in the meantime; its text
// stays the card's result.
TEST(ChatTimelineReducer, ToolMediaFollowTheirCard) {
  const auto read = agent::JSONValue::object({{"path", "shot.png"}});
  const auto png = imageItem("PNG");
  const auto url = agent::AgentContent::image(
      {agent::AgentMedia::Source::url("https://x/a.png"), "image/png", std::nullopt});
  const auto note = agent::AgentContent::text("Read image file [image/png]");
  // Media ids count the media alone, not the items of the result: with a note before the image,
  // the image is still tool-c#0. Cards keep the order of their calls, so c and its image come
  // before d although d answered first. A repeated result drops the old media, and two images
  // followed by one leave just tool-c#0. A late success also turns the settled card of an aborted
  // turn to succeeded, while the message stays aborted.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> events;
    std::string message;
  } cases[] = {
      {"text and an image",
       {toolCompleted("t1", "c", "read", read), toolSucceededWith("c", {note, png})},
       R"(*assistant-t1:streaming{tool-c(read|{"path":"shot.png"}|succeeded|)"
       R"(Read image file [image/png]),tool-c#0@image})"},
      {"below the card when the model wrote on",
       {toolCompleted("t1", "c", "read", read), textCompleted("t1", "L2", "B0", "It is red."),
        toolSucceededWith("c", {png})},
       R"(*assistant-t1:streaming{tool-c(read|{"path":"shot.png"}|succeeded|-),tool-c#0@image,)"
       R"(L2#B0=It is red.})"},
      {"each of two parallel calls keeps its own",
       {toolStarted("t1", "c", "read"), toolStarted("t1", "d", "read"),
        toolSucceededWith("d", {png, url}), toolSucceededWith("c", {png})},
       "*assistant-t1:streaming{tool-c(read||succeeded|-),tool-c#0@image,"
       "tool-d(read||succeeded|-),tool-d#0@image,tool-d#1@image}"},
      {"a repeated result replaces the media",
       {toolStarted("t1", "c", "read"), toolSucceededWith("c", {png, png}),
        toolSucceededWith("c", {url})},
       "*assistant-t1:streaming{tool-c(read||succeeded|-),tool-c#0@image}"},
      {"a failure has none",
       {toolStarted("t1", "c", "read"),
        toolFailed("c", agent::AgentFailure::tool("read", "no such file"))},
       "*assistant-t1:streaming{tool-c(read||failed|" +
           agent::AgentFailure::tool("read", "no such file").displayMessage() + ")}"},
      {"a late result reaches the sealed message",
       {toolStarted("t1", "c", "read"), turnEnded("t1", agent::TurnEndReason::aborted()),
        toolSucceededWith("c", {png})},
       "assistant-t1:aborted{tool-c(read||succeeded|-),tool-c#0@image}"},
      {"a result for a call never seen waits and shows nothing",
       {textCompleted("t1", "L", "B", "Hi."), toolSucceededWith("c", {png})},
       "*assistant-t1:streaming{L#B=Hi.}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReducerFixture fixture;
    ChatTimelineReducer::TimelinePtr timeline;
    for (const auto& event : c.events) timeline = fixture.durable(event);
    EXPECT_EQ(describe(*timeline).back(), c.message);
  }

  // The media carry the bytes with their type, for the display store and the viewer.
  ReducerFixture fixture;
  fixture.durable(toolStarted("t1", "c", "read"));
  const auto timeline = fixture.durable(toolSucceededWith("c", {png, url}));
  const auto& parts = timeline->streamingMessage->content;
  // The card is part 0 and its two images are parts 1 and 2; the indexes below rely on that.
  ASSERT_EQ(parts.size(), 3U);
  const auto& held = parts[1].getIf<ChatContent::Media>()->media;
  EXPECT_EQ(held.kind, ChatMediaKind::image);
  EXPECT_EQ(held.state,
            ChatMediaState::available(ChatMediaResource::bytes(
                std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'P', 'N', 'G'}),
                "image/png")));
  EXPECT_EQ(held.caption, std::nullopt);
  EXPECT_EQ(parts[2].getIf<ChatContent::Media>()->media.state,
            ChatMediaState::remotePending("https://x/a.png"));
  // A media update reaches a tool's image like any other.
  const ChatMediaTarget target{MessageID("assistant-t1"), ChatContentID("tool-c#1")};
  const auto patched = fixture.reducer.applyMediaUpdate(
      {target, ChatMediaState::downloading("https://x/a.png", 0.5), std::nullopt});
  ASSERT_NE(patched, nullptr);
  EXPECT_EQ(patched->streamingMessage->content[2].getIf<ChatContent::Media>()->media.state,
            ChatMediaState::downloading("https://x/a.png", 0.5));
}

}  // namespace
}  // namespace brivel::chat
