/*
 * Checks how the loop's internal events, the assistant stream, content blocks and compaction
 * entries become public agent events. A loop event can be translated alone by publicEvents, or
 * through LoopEventTranslator, which also passes stream events on and remembers which blocks have
 * completed, so that the end of a reply does not repeat them. Both ways must build the same ids
 * from the message id, the turn id and the block's index, or streamed and final events could not
 * be matched. Most tests build a reply with replyWith, translate it and compare whole events,
 * which makes a changed field fail as surely as a missing event.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/errors/network_failure.hpp"
#include "agent/harness/assistant_stream_translation.hpp"
#include "agent/harness/compaction_events.hpp"
#include "agent/harness/content_block_mapping.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/loop_event_translator.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/context_message.hpp"
#include "agent/messages/tool_result_message.hpp"
#include "agent/messages/user_message.hpp"
#include "agent/session/label_entry.hpp"

namespace brivel::agent {
namespace {

// Each call builds an equal model, so expected events can call it again instead of sharing an
// instance.
Model translationModel() {
  Model model;
  model.id = "model-a";
  model.provider = "provider-a";
  return model;
}

// The fixed message id "M" is what the expected ids are built on: the call itself is "M", and the
// block at index 2 is "M.block.2". Fields not set here, such as the error message and the response
// id, keep their defaults, and tests that need them set them on the result.
AssistantMessage replyWith(std::vector<AssistantContentBlock> content, StopReason stopReason) {
  AssistantMessage reply;
  reply.messageId = "M";
  reply.content = std::move(content);
  reply.stopReason = stopReason;
  return reply;
}

// The arguments are an empty object, and the completed call must carry that same object.
AgentToolCallBlock emptyCallBlock(std::string id, std::string name) {
  return AgentToolCallBlock{std::move(id), std::move(name), JSONValue::object({}), std::nullopt};
}

// The operation id "OP" comes out as the public turn id, so expected events use TurnID("OP").
std::vector<AgentEvent> translateWithOp(const AgentLoopEvent& event) {
  return publicEvents(event, std::string("OP"), translationModel());
}

// Keeps only the kind and order of the events, for tests in which the payload is checked
// separately or does not matter.
std::vector<AgentEvent::Case> casesOf(const std::vector<AgentEvent>& events) {
  std::vector<AgentEvent::Case> cases;
  for (const auto& event : events) cases.push_back(event.which());
  return cases;
}

// The blocks complete in the order of the reply's content and the call comes last, so four blocks
// give five events.
TEST(LoopEventTranslation, MessageEndOfMixedReplyCompletesEveryBlockThenTheCall) {
  auto reply = replyWith({AssistantContentBlock::text("a", std::nullopt),
                          AssistantContentBlock::toolCall(emptyCallBlock("c1", "read")),
                          AssistantContentBlock::reasoning("r", std::string("sig"), true),
                          AssistantContentBlock::text("b", std::nullopt)},
                         StopReason::toolUse);
  reply.responseId = "resp-1";
  const auto events = translateWithOp(AgentLoopEvent::messageEnd(AgentMessage::assistant(reply)));

  // An ASSERT is needed because the lines below index into the vector; after a mere EXPECT they
  // could read past its end.
  ASSERT_EQ(events.size(), 5u);
  const auto* first = events[0].getIf<ContentCompleted>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->turnId, TurnID("OP"));
  EXPECT_EQ(first->blockId, ContentBlockID("M.block.0"));
  EXPECT_EQ(first->content, AgentContent::text("a"));
  const auto* call = events[1].getIf<ToolCallCompleted>();
  ASSERT_NE(call, nullptr);
  // A tool call keeps the id it came with instead of one made from its index; llmCallId ties it to
  // the reply.
  EXPECT_EQ(call->callId, ToolCallID("c1"));
  EXPECT_EQ(call->name, "read");
  EXPECT_EQ(call->llmCallId, LLMCallID("M"));
  const auto* reasoning = events[2].getIf<ReasoningCompleted>();
  ASSERT_NE(reasoning, nullptr);
  EXPECT_EQ(reasoning->blockId, ContentBlockID("M.block.2"));
  // Signature and redaction must survive here, because the stream's reasoning end carries neither.
  EXPECT_EQ(reasoning->signature, std::optional<std::string>("sig"));
  EXPECT_TRUE(reasoning->redacted);
  // The index counts every block of the reply, not just the texts: the tool call and the reasoning
  // hold 1 and 2, so the second text is block 3.
  EXPECT_EQ(events[3].getIf<ContentCompleted>()->blockId, ContentBlockID("M.block.3"));
  const auto* completed = events[4].getIf<LLMCallCompleted>();
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->id, LLMCallID("M"));
  EXPECT_EQ(completed->purpose, LLMRunPurpose::userTurn);
  EXPECT_EQ(completed->model, translationModel());
  EXPECT_EQ(completed->providerResponseId, std::optional<std::string>("resp-1"));
  // Usage is reported even though the reply never set it.
  EXPECT_TRUE(completed->usage.has_value());
}

TEST(LoopEventTranslation, MessageEndByStopReasonAndRole) {
  // The reply holds a text block on purpose: a failed reply must give the failure alone, with no
  // completed content for the text that had arrived.
  const auto failedReply =
      replyWith({AssistantContentBlock::text("a", std::nullopt)}, StopReason::error);
  auto failedWithText = failedReply;
  failedWithText.errorMessage = "overloaded";
  // An error without a message falls back to "LLM call failed". An aborted reply gives no event at
  // all, not even for its text; the abort is told by the end of the turn. Tool results and context
  // messages are silent here as well.
  const struct {
    const char* name;
    AgentMessage message;
    std::vector<AgentEvent> expected;
  } cases[] = {
      {"empty reply",
       AgentMessage::assistant(replyWith({}, StopReason::stop)),
       {AgentEvent::llmCallCompleted(LLMCallCompleted{LLMCallID("M"), LLMRunPurpose::userTurn,
                                                      translationModel(), std::nullopt, Usage{}})}},
      {"error without text",
       AgentMessage::assistant(failedReply),
       {AgentEvent::llmCallFailed(
           LLMCallFailed{LLMCallID("M"), LLMRunPurpose::userTurn, translationModel(),
                         AgentFailure::provider("LLM call failed", std::nullopt)})}},
      {"error with text",
       AgentMessage::assistant(failedWithText),
       {AgentEvent::llmCallFailed(
           LLMCallFailed{LLMCallID("M"), LLMRunPurpose::userTurn, translationModel(),
                         AgentFailure::provider("overloaded", std::nullopt)})}},
      {"aborted reply",
       AgentMessage::assistant(
           replyWith({AssistantContentBlock::text("a", std::nullopt)}, StopReason::aborted)),
       {}},
      {"tool result", AgentMessage::toolResult(ToolResultMessage{}), {}},
      {"context", AgentMessage::context(ContextMessage::fromText("c")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translateWithOp(AgentLoopEvent::messageEnd(c.message)), c.expected);
  }
}

TEST(LoopEventTranslation, UserAndMailboxMessagesCarryTheirMappableContent) {
  auto user = UserMessage::fromText("hi");
  // An unknown block has no public form. It must be left out without taking the rest of the
  // message with it.
  user.content.push_back(ContentBlock::unknown("x", JSONValue::object({})));
  const auto prompted = translateWithOp(AgentLoopEvent::messageEnd(AgentMessage::user(user)));
  ASSERT_EQ(prompted.size(), 1u);
  EXPECT_EQ(prompted[0], AgentEvent::prompted(
                             Prompted{TurnID("OP"), user.messageId, {AgentContent::text("hi")}}));

  // The image has neither a URL nor data, so it cannot be mapped and only the text is delivered.
  // The kind, with its job id, passes through unchanged.
  MailboxMessage mailbox{MailboxContent::Kind::job("j1"),
                         {ContentBlock::text("done"), ContentBlock::image("image/png")}};
  const auto delivered =
      translateWithOp(AgentLoopEvent::messageEnd(AgentMessage::mailbox(mailbox)));
  EXPECT_EQ(delivered, std::vector<AgentEvent>{AgentEvent::mailbox(MailboxContent{
                           MailboxContent::Kind::job("j1"), {AgentContent::text("done")}})});
}

TEST(LoopEventTranslation, RunBoundariesAndSilentEvents) {
  EXPECT_EQ(translateWithOp(AgentLoopEvent::agentStart()),
            std::vector<AgentEvent>{AgentEvent::turnStarted(TurnStarted{TurnID("OP")})});
  // Without an operation id the turn still starts, under the id "unknown".
  EXPECT_EQ(publicEvents(AgentLoopEvent::agentStart(), std::nullopt, translationModel()),
            std::vector<AgentEvent>{AgentEvent::turnStarted(TurnStarted{TurnID("unknown")})});
  // The loop's own turns are not public turns: the public one opens at agentStart and closes at
  // agentEnd, so turnStart and turnEnd must give nothing. Announcing them would show several turns
  // for one run.
  for (const auto& silent :
       {AgentLoopEvent::turnStart(),
        AgentLoopEvent::turnEnd(AgentMessage::assistant(replyWith({}, StopReason::stop)), {}),
        AgentLoopEvent::messageStart(AgentMessage::user(UserMessage::fromText("x"))),
        AgentLoopEvent::toolExecutionStart("c1", "read", JSONValue::object({}))}) {
    EXPECT_TRUE(translateWithOp(silent).empty());
  }
}

TEST(LoopEventTranslation, RunEndReasonFollowsTheLastReply) {
  const auto user = AgentMessage::user(UserMessage::fromText("x"));
  const auto reply = [](StopReason reason) {
    return AgentMessage::assistant(replyWith({}, reason));
  };
  // The reason comes from the last assistant reply, not from the last message: in the tool use
  // case a user message follows the reply and is passed over. With stop and then aborted, the
  // later reply decides. A run without any reply counts as completed.
  const struct {
    const char* name;
    std::vector<AgentMessage> messages;
    TurnEndReason expected;
  } cases[] = {
      {"no reply", {user}, TurnEndReason::completed()},
      {"tool use", {reply(StopReason::toolUse), user}, TurnEndReason::completed()},
      {"aborted", {reply(StopReason::stop), reply(StopReason::aborted)}, TurnEndReason::aborted()},
      {"error",
       {reply(StopReason::error)},
       TurnEndReason::failed(AgentFailure::provider("LLM call failed", std::nullopt))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translateWithOp(AgentLoopEvent::agentEnd(c.messages)),
              std::vector<AgentEvent>{AgentEvent::turnEnded(TurnEnded{TurnID("OP"), c.expected})});
  }
}

TEST(LoopEventTranslation, RunFailures) {
  // A cancelled run ends the turn as aborted and reports no failed call, although a reply is
  // attached.
  const auto cancelled = translateWithOp(AgentLoopEvent::runFailed(
      AgentRunFailure{AgentError::cancelled(), replyWith({}, StopReason::aborted)}));
  EXPECT_EQ(cancelled, std::vector<AgentEvent>{AgentEvent::turnEnded(
                           TurnEnded{TurnID("OP"), TurnEndReason::aborted()})});

  const auto timeout = AgentFailure::network(NetworkFailure::timeout());
  // With no reply there is no message id to name the failed call by, so its id is made from the
  // turn: "OP.llm". The failure is given twice, once for the call and once for the turn, in that
  // order.
  const auto withoutReply = translateWithOp(AgentLoopEvent::runFailed(
      AgentRunFailure{AgentError::network(NetworkFailure::timeout()), std::nullopt}));
  EXPECT_EQ(withoutReply,
            (std::vector<AgentEvent>{
                AgentEvent::llmCallFailed(LLMCallFailed{
                    LLMCallID("OP.llm"), LLMRunPurpose::userTurn, translationModel(), timeout}),
                AgentEvent::turnEnded(TurnEnded{TurnID("OP"), TurnEndReason::failed(timeout)})}));

  // When a reply exists, the failed call takes that reply's id, the same one its other events
  // carry.
  const auto withReply = translateWithOp(AgentLoopEvent::runFailed(AgentRunFailure{
      AgentError::network(NetworkFailure::timeout()), replyWith({}, StopReason::error)}));
  ASSERT_EQ(casesOf(withReply),
            (std::vector{AgentEvent::Case::llmCallFailed, AgentEvent::Case::turnEnded}));
  EXPECT_EQ(withReply[0].getIf<LLMCallFailed>()->id, LLMCallID("M"));
}

TEST(LoopEventTranslation, ToolExecutionUpdatesAndResults) {
  const auto update = translateWithOp(AgentLoopEvent::toolExecutionUpdate(
      "c1", "bash", JSONValue::object({}), AgentToolUpdate::progress(2, std::nullopt)));
  EXPECT_EQ(update, std::vector<AgentEvent>{AgentEvent::toolCallExecutionUpdated(
                        ToolCallExecutionUpdated{ToolCallID("c1"), ToolCallUpdate::progress(2)})});

  // Returning by value copies the result out before the local events are destroyed. at(0) throws
  // on an empty list, which matters because the EXPECT before it lets the lambda go on.
  const auto resultOf = [](std::vector<ContentBlock> content, bool isError) {
    const auto events = translateWithOp(AgentLoopEvent::toolExecutionEnd(
        "c1", "read", AgentToolResult{content, JSONValue(), std::nullopt}, isError));
    EXPECT_EQ(events.size(), 1u);
    return events.at(0).getIf<ToolCallExecutionCompleted>()->result;
  };
  // The image could be mapped, but a failure is described by text only, so the message falls back
  // to "tool failed".
  EXPECT_EQ(resultOf({ContentBlock::image("image/png", std::string("aGVsbG8="))}, true),
            ToolCallResult::failure(AgentFailure::tool("read", "tool failed")));
  // The first text block becomes the message, wherever it stands; later ones are ignored.
  EXPECT_EQ(resultOf({ContentBlock::image("image/png"), ContentBlock::text("boom"),
                      ContentBlock::text("later")},
                     true),
            ToolCallResult::failure(AgentFailure::tool("read", "boom")));
  // Content that cannot be mapped does not turn a success into a failure; the result is just
  // empty.
  EXPECT_EQ(resultOf({ContentBlock::unknown("x", JSONValue::object({}))}, false),
            ToolCallResult::success({}));
}

TEST(AssistantStreamTranslation, MapsStreamEventsToLiveEvents) {
  // Index 0 is a text and index 1 a tool call; the expectations below depend on this layout.
  auto partial = replyWith({AssistantContentBlock::text("a", std::nullopt),
                            AssistantContentBlock::toolCall(emptyCallBlock("c1", "read"))},
                           StopReason::stop);
  const AssistantMessageSnapshot snapshot(partial);
  const TurnID turn("OP");
  // Snapshot, turn and model stay fixed, so the results differ only by the stream event.
  const auto translate = [&](const AssistantMessageEvent& event) {
    return translateAssistantMessageEvent(event, snapshot, turn, translationModel());
  };

  EXPECT_EQ(translate(AssistantMessageEvent::start(snapshot)),
            AgentEvent::llmCallStarted(
                LLMCallStarted{LLMCallID("M"), LLMRunPurpose::userTurn, translationModel()}));
  // The snapshot has two blocks, yet index 12 works: a text delta's block id is built from the
  // index alone, without looking the block up.
  EXPECT_EQ(translate(AssistantMessageEvent::textDelta(12, "x", snapshot)),
            AgentEvent::contentDelta(ContentDelta{turn, ContentBlockID("M.block.12"),
                                                  LLMCallID("M"), ContentDeltaValue::text("x")}));
  // Text comes from the event, not from the snapshot, whose block 0 is not even reasoning.
  // Signature and redaction are left at their empty values.
  EXPECT_EQ(translate(AssistantMessageEvent::reasoningEnd(0, "why", snapshot)),
            AgentEvent::reasoningCompleted(ReasoningCompleted{
                turn, ContentBlockID("M.block.0"), LLMCallID("M"), "why", std::nullopt, false}));
  // A start event carries just an index, so the call's id and name are looked up in the snapshot.
  EXPECT_EQ(translate(AssistantMessageEvent::toolCallStart(1, snapshot)),
            AgentEvent::toolCallStarted(
                ToolCallStarted{turn, ToolCallID("c1"), LLMCallID("M"), std::string("read")}));
  EXPECT_EQ(
      translate(AssistantMessageEvent::toolCallDelta(1, "{\"a\"", snapshot)),
      AgentEvent::toolCallDelta(ToolCallDelta{turn, ToolCallID("c1"), LLMCallID("M"), "{\"a\""}));
  // No block exists at index 3, so the delta gets an id made from message and index, "M.tool.3",
  // and its text is not lost.
  EXPECT_EQ(
      translate(AssistantMessageEvent::toolCallDelta(3, "{", snapshot)),
      AgentEvent::toolCallDelta(ToolCallDelta{turn, ToolCallID("M.tool.3"), LLMCallID("M"), "{"}));
  EXPECT_EQ(
      translate(AssistantMessageEvent::toolCallEnd(1, emptyCallBlock("c1", "read"), snapshot)),
      AgentEvent::toolCallCompleted(ToolCallCompleted{turn, ToolCallID("c1"), LLMCallID("M"),
                                                      "read", JSONValue::object({})}));

  // A tool call start needs a real call at its index. Unlike a delta it has no fallback, so a text
  // block, an index past the end and a negative one all give nothing. Done and error are silent
  // because the reply's message end reports how the call finished.
  for (const auto& silent :
       {AssistantMessageEvent::toolCallStart(0, snapshot),   // a text block
        AssistantMessageEvent::toolCallStart(7, snapshot),   // past the end
        AssistantMessageEvent::toolCallStart(-1, snapshot),  // before the start
        AssistantMessageEvent::textStart(0, snapshot),
        AssistantMessageEvent::reasoningStart(0, snapshot),
        AssistantMessageEvent::done(StopReason::stop, snapshot),
        AssistantMessageEvent::error(StopReason::error, snapshot)}) {
    EXPECT_EQ(translate(silent), std::nullopt);
  }
}

TEST(LoopEventTranslator, EachBlockCompletesOnceAndReasoningAtTheReplysEnd) {
  // Reasoning, a text whose stream end came, a tool call whose stream end came, and a text
  // whose stream end never came (a provider that skipped it).
  const auto reply = replyWith({AssistantContentBlock::reasoning("r", std::string("sig"), true),
                                AssistantContentBlock::text("t", std::nullopt),
                                AssistantContentBlock::toolCall(emptyCallBlock("c1", "read")),
                                AssistantContentBlock::text("u", std::nullopt)},
                               StopReason::toolUse);
  const AssistantMessageSnapshot snapshot(reply);
  // One translator serves the whole test, since what it remembers between calls is what is being
  // checked.
  LoopEventTranslator translator;
  const auto translate = [&](const AgentLoopEvent& event) {
    return translator.translate(event, std::string("OP"), translationModel());
  };
  // Stream events reach the translator wrapped in a message update, as they would from the loop.
  const auto update = [&](AssistantMessageEvent event) {
    return translate(AgentLoopEvent::messageUpdate(snapshot, std::move(event)));
  };

  EXPECT_TRUE(translate(AgentLoopEvent::messageStart(AgentMessage::assistant(reply))).empty());
  EXPECT_TRUE(update(AssistantMessageEvent::reasoningEnd(0, "r", snapshot)).empty())
      << "the stream knows neither the signature nor the redaction";
  // A text is complete as soon as its stream end comes, so it is reported at once and must not
  // appear again at the reply's end.
  EXPECT_EQ(casesOf(update(AssistantMessageEvent::textEnd(1, "t", snapshot))),
            (std::vector{AgentEvent::Case::contentCompleted}));
  EXPECT_EQ(casesOf(update(
                AssistantMessageEvent::toolCallEnd(2, emptyCallBlock("c1", "read"), snapshot))),
            (std::vector{AgentEvent::Case::toolCallCompleted}));

  // Blocks 1 and 2 were reported during the stream. What remains is the reasoning held back at 0,
  // the text at 3 and the call itself: three events instead of five.
  const auto atEnd = translate(AgentLoopEvent::messageEnd(AgentMessage::assistant(reply)));
  ASSERT_EQ(casesOf(atEnd), (std::vector{AgentEvent::Case::reasoningCompleted,
                                         AgentEvent::Case::contentCompleted,
                                         AgentEvent::Case::llmCallCompleted}));
  EXPECT_TRUE(atEnd[0].getIf<ReasoningCompleted>()->redacted);
  EXPECT_EQ(atEnd[0].getIf<ReasoningCompleted>()->signature, std::optional<std::string>("sig"));
  // The id shows that this is the text without a stream end, not the one at index 1 reported a
  // second time.
  EXPECT_EQ(atEnd[1].getIf<ContentCompleted>()->blockId, ContentBlockID("M.block.3"));

  // The next reply of the run starts afresh: the same block index completes again.
  const auto next = translate(AgentLoopEvent::messageEnd(AgentMessage::assistant(reply)));
  EXPECT_EQ(casesOf(next).size(), 5u);
}

TEST(AssistantStreamTranslation, StreamedAndFinalCompletionsShareTheirIds) {
  const auto reply = replyWith({AssistantContentBlock::reasoning("r", std::nullopt, false),
                                AssistantContentBlock::text("t", std::nullopt)},
                               StopReason::stop);
  const AssistantMessageSnapshot snapshot(reply);
  // Block 1 is translated once from the stream and once from the finished reply. At the end the
  // reasoning comes first, which puts the text at position 1 and the call at 2.
  const auto streamed = translateAssistantMessageEvent(
      AssistantMessageEvent::textEnd(1, "t", snapshot), snapshot, TurnID("OP"), translationModel());
  const auto atEnd = translateWithOp(AgentLoopEvent::messageEnd(AgentMessage::assistant(reply)));
  ASSERT_TRUE(streamed.has_value());
  ASSERT_EQ(atEnd.size(), 3u);
  // Whole events are compared, so turn, block and call ids must agree as well as the content.
  EXPECT_EQ(*streamed, atEnd[1]);
}

TEST(ContentBlockMapping, MapsMediaByUrlOrStrictBase64) {
  // Builds the expected image from decoded bytes, to show that data is handed on decoded and not
  // as base64 text.
  const auto png = [](std::vector<uint8_t> bytes) {
    return AgentContent::image(
        AgentMedia{AgentMedia::Source::bytes(std::move(bytes)), "image/png"});
  };
  // A URL is taken as it stands, even one as short as "u", and wins when data is there too. Data
  // must be strict base64: a single line break makes the whole block unmappable instead of being
  // skipped. An empty text is still content. The file's name, the audio's extra text and the
  // video's number have no place in AgentMedia and are dropped.
  const struct {
    const char* name;
    ContentBlock block;
    // std::nullopt means that the block has no public form; callers leave such blocks out.
    std::optional<AgentContent> expected;
  } cases[] = {
      {"empty text", ContentBlock::text(""), AgentContent::text("")},
      {"url wins over data",
       ContentBlock::image("image/png", std::string("aGVsbG8="), std::string("https://x/a.png")),
       AgentContent::image(AgentMedia{AgentMedia::Source::url("https://x/a.png"), "image/png"})},
      {"valid data", ContentBlock::image("image/png", std::string("aGVsbG8=")),
       png({'h', 'e', 'l', 'l', 'o'})},
      {"data with a line break", ContentBlock::image("image/png", std::string("aGVs\nbG8=")),
       std::nullopt},
      {"neither url nor data", ContentBlock::image("image/png"), std::nullopt},
      {"file name dropped",
       ContentBlock::file("text/plain", std::string("x.txt"), std::nullopt, std::string("u")),
       AgentContent::file(AgentMedia{AgentMedia::Source::url("u"), "text/plain"})},
      {"audio", ContentBlock::audio("audio/wav", std::nullopt, std::string("u"), std::string("t")),
       AgentContent::audio(AgentMedia{AgentMedia::Source::url("u"), "audio/wav"})},
      {"video", ContentBlock::video("video/mp4", std::nullopt, std::string("u"), 2.5),
       AgentContent::video(AgentMedia{AgentMedia::Source::url("u"), "video/mp4"})},
      {"unknown", ContentBlock::unknown("x", JSONValue::object({})), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asAgentContent(c.block), c.expected);
  }
}

// Compaction ranges use the entries' ids and order, so a label with everything else fixed is
// enough.
SessionEntry labelEntry(std::string id) {
  return SessionEntry::label(LabelEntry{std::move(id), std::nullopt, 0, "t", std::nullopt});
}

TEST(CompactionEvents, StartRangeAndReason) {
  // With E3 as the first entry kept, the entries compacted are those before it: E1 to E2.
  const std::vector branch{labelEntry("E1"), labelEntry("E2"), labelEntry("E3"), labelEntry("E4")};
  const auto rangeOf = [](const AgentEvent& event) { return event.getIf<CompactStarted>()->range; };
  // The string is empty but present, and that alone makes the compaction manual; std::nullopt
  // makes it automatic.
  const auto manual = compactStartedEvent("E3", branch, std::string());
  const auto* started = manual.getIf<CompactStarted>();
  ASSERT_NE(started, nullptr);
  // Both ids are made from the first kept entry, so the start and the completion of one compaction
  // get the same ids without sharing any state.
  EXPECT_EQ(started->id, CompactID("compact:E3"));
  EXPECT_EQ(started->llmCallId, LLMCallID("compact:E3:llm"));
  EXPECT_EQ(started->range, (EventRange{AgentEventID("E1"), AgentEventID("E2")}));
  EXPECT_EQ(started->reason, CompactReason::manual);

  EXPECT_EQ(compactStartedEvent("E3", branch, std::nullopt).getIf<CompactStarted>()->reason,
            CompactReason::automatic);
  // With an empty branch there is no entry to name, so the range shrinks to the given id at both
  // ends.
  EXPECT_EQ(rangeOf(compactStartedEvent("E3", {}, std::nullopt)),
            (EventRange{AgentEventID("E3"), AgentEventID("E3")}));
  // Nothing comes before E1, so there is no earlier entry to end on and the range covers the whole
  // branch. An id that is not in the branch, as below, is treated the same way.
  EXPECT_EQ(rangeOf(compactStartedEvent("E1", branch, std::nullopt)),
            (EventRange{AgentEventID("E1"), AgentEventID("E4")}));
  EXPECT_EQ(rangeOf(compactStartedEvent("missing", branch, std::nullopt)),
            (EventRange{AgentEventID("E1"), AgentEventID("E4")}));
}

TEST(CompactionEvents, CompletionRangeRunsFromTheParent) {
  // The completion is built from the entry alone, without the branch, so its range cannot be the
  // one given at the start: it runs from the entry's parent to the first kept entry.
  CompactionEntry entry;
  entry.id = "C";
  entry.summary = "sum";
  entry.firstKeptEntryId = "E3";
  // Without a parent, the first kept entry stands at both ends of the range.
  const auto orphan = compactCompletedEvent(entry);
  EXPECT_EQ(orphan, AgentEvent::compactCompleted(CompactCompleted{
                        CompactID("compact:E3"), LLMCallID("compact:E3:llm"),
                        EventRange{AgentEventID("E3"), AgentEventID("E3")}, "sum"}));
  // Setting the parent changes where the range begins and leaves its end at E3.
  entry.parentId = "E9";
  EXPECT_EQ(compactCompletedEvent(entry).getIf<CompactCompleted>()->range,
            (EventRange{AgentEventID("E9"), AgentEventID("E3")}));
}

}  // namespace
}  // namespace brivel::agent
