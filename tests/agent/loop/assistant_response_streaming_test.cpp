/*
 * Feeds scripted provider events to streamAssistantResponse and compares what comes out on three
 * sides: the loop events emitted, the reply returned and the messages left in the context. The
 * fixture holds one context, configuration, signal, log and script, and a test fills the script
 * before it starts the call. Tests that loop over cases build their own context and script per
 * case but go on using the fixture's configuration. Further tests look at the request handed to
 * the provider, at a stream that ends too early and at a cancellation raised from inside the event
 * listener.
 */
#include "agent/loop/assistant_response_streaming.hpp"

#include <gtest/gtest.h>

#include "agent/loop/agent_loop_test_support.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReply;
using testing::EventLog;
using testing::ScriptedStream;

class AssistantResponseStreaming : public ::testing::Test {
 protected:
  // Uses the fixture's members as they are at the time of the call, so a test adds its events and
  // changes the configuration first. The last argument is the turn id that the tests then expect
  // on the messages.
  AssistantMessage stream() {
    return streamAssistantResponse(ctx, config, signal, log.emit(), script.fn(), "RUN-ID");
  }

  // The context starts with one user message, so the streamed reply is expected at index 1 and a
  // list size of 2 means that exactly one message was added.
  MutableContext ctx{AgentContext{"", {testing::userText("hi")}, {}}};
  AgentLoopConfig config = testing::minimalConfig();
  std::shared_ptr<platform::CancellationSignal> signal =
      std::make_shared<platform::CancellationSignal>();
  EventLog log;
  ScriptedStream script;
};

TEST_F(AssistantResponseStreaming, FoldsEventsIntoOneGrowingMessage) {
  const auto empty = assistantReply({});
  auto partial = [](const std::string& text) {
    return assistantReply({AssistantContentBlock::text(text, std::nullopt)});
  };
  auto final = partial("abc");
  // The provider's message carries a different turn id on purpose: the checks for "RUN-ID" below
  // pass only if the run's id replaces it.
  final.turnId = "provider's own";
  script.add({AssistantMessageEvent::start(empty), AssistantMessageEvent::textDelta(0, "a", partial("a")),
              AssistantMessageEvent::textDelta(0, "b", partial("ab")),
              AssistantMessageEvent::textDelta(0, "c", partial("abc")),
              AssistantMessageEvent::textEnd(0, "abc", partial("abc")),
              AssistantMessageEvent::done(StopReason::stop, final)});
  const auto reply = stream();

  // Six provider events give seven loop events. The start event yields messageStart and the first
  // update, three deltas and the text end yield four more updates, and done yields only
  // messageEnd.
  EXPECT_EQ(log.labels(), (std::vector<std::string>{"messageStart:assistant", "messageUpdate",
                                                    "messageUpdate", "messageUpdate", "messageUpdate",
                                                    "messageUpdate", "messageEnd:assistant"}));
  const auto events = log.events();
  // The first update carries the start event itself; the provider's event passes unchanged.
  EXPECT_EQ(events[1].getIf<AgentLoopEvent::MessageUpdate>()->assistantMessageEvent.kind(),
            AssistantMessageEvent::Kind::start);
  for (const auto& event : events) {
    // The three event kinds keep their message in different places, so the pointer is set by
    // whichever kind matches. It stays null for another kind, and the assertion then stops the
    // test before the dereference.
    const AgentMessage* message = nullptr;
    if (const auto* start = event.getIf<AgentLoopEvent::MessageStart>()) message = &start->message;
    if (const auto* update = event.getIf<AgentLoopEvent::MessageUpdate>()) {
      message = &update->message.agentMessage();
    }
    if (const auto* end = event.getIf<AgentLoopEvent::MessageEnd>()) message = &end->message;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getIf<AssistantMessage>()->turnId, "RUN-ID");
  }
  EXPECT_EQ(reply.turnId, "RUN-ID");
  // The user message plus one reply: the partial messages replaced each other in the list instead
  // of piling up, and the final one equals the returned reply.
  ASSERT_EQ(ctx.messages().size(), 2u);
  EXPECT_EQ(*ctx.messages()[1].getIf<AssistantMessage>(), reply);
}

// A message start is emitted even when the provider sends no start event. When two terminal events
// arrive, the later one supplies the reply, yet there is still just one messageEnd.
TEST_F(AssistantResponseStreaming, OddStreamShapes) {
  const auto first = assistantReply({AssistantContentBlock::text("first", std::nullopt)});
  const auto second = assistantReply({AssistantContentBlock::text("second", std::nullopt)});
  const struct {
    const char* name;
    std::vector<AssistantMessageEvent> events;
    std::vector<std::string> labels;
    std::string text;
  } cases[] = {
      {"only done", {AssistantMessageEvent::done(StopReason::stop, first)},
       {"messageStart:assistant", "messageEnd:assistant"}, "first"},
      {"no start", {AssistantMessageEvent::textDelta(0, "first", first), AssistantMessageEvent::done(StopReason::stop, first)},
       {"messageStart:assistant", "messageUpdate", "messageEnd:assistant"}, "first"},
      {"two terminals", {AssistantMessageEvent::done(StopReason::stop, first), AssistantMessageEvent::done(StopReason::stop, second)},
       {"messageStart:assistant", "messageEnd:assistant"}, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog caseLog;
    ScriptedStream caseScript;
    caseScript.add(c.events);
    // This context starts empty, so the size of 1 checked below counts the reply alone.
    MutableContext caseCtx(AgentContext{"", {}, {}});
    const auto reply =
        streamAssistantResponse(caseCtx, config, signal, caseLog.emit(), caseScript.fn(), "R");
    EXPECT_EQ(caseLog.labels(), c.labels);
    EXPECT_EQ(std::get<AssistantContentBlock::Text>(reply.content[0].storage()).text, c.text);
    EXPECT_EQ(caseCtx.messages().size(), 1u);
  }
}

// With a start event and nothing after it the call throws, no messageEnd is emitted, and the
// partial message stays in the context behind the user message.
TEST_F(AssistantResponseStreaming, StreamWithoutTerminalEventFailsAndKeepsThePartial) {
  const auto partial = assistantReply({AssistantContentBlock::text("so far", std::nullopt)});
  script.add({AssistantMessageEvent::start(partial)});
  try {
    (void)stream();
    // Reached only when the call returns normally. An exception of another type is not caught here
    // and fails the test as well.
    FAIL() << "no error";
  } catch (const AgentError& error) {
    EXPECT_EQ(error, AgentError::internalError("stream ended without a terminal done/error event"));
  }
  EXPECT_EQ(log.labels(), (std::vector<std::string>{"messageStart:assistant", "messageUpdate"}));
  ASSERT_EQ(ctx.messages().size(), 2u);
  EXPECT_NE(ctx.messages()[1].getIf<AssistantMessage>(), nullptr);
}

TEST_F(AssistantResponseStreaming, RequestTakesPromptToolsAndKeyFromTheRun) {
  const struct {
    const char* name;
    bool hasHook;
    std::optional<std::string> hookKey;
    std::optional<std::string> configKey;
    std::optional<std::string> expected;
  } cases[] = {{"hook key wins", true, "hook", "config", "hook"},
               {"hook without key falls back", true, std::nullopt, "config", "config"},
               {"no hook", false, std::nullopt, "config", "config"},
               {"nothing", true, std::nullopt, std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream caseScript;
    caseScript.add(testing::textReplyEvents("x"));
    std::string askedProvider;
    // The configuration outlives a case, so the key and the hook are set anew each time; otherwise
    // a hook from the case before would still answer in "no hook".
    config.model.provider = "the-provider";
    config.apiKey = c.configKey;
    config.getApiKey = {};
    if (c.hasHook) {
      config.getApiKey = [&](const std::string& provider) {
        askedProvider = provider;
        return c.hookKey;
      };
    }
    MutableContext caseCtx(AgentContext{"", {testing::userText("a")}, {}});
    (void)streamAssistantResponse(caseCtx, config, signal, [](const auto&) {}, caseScript.fn(), "R");
    const auto options = caseScript.options().at(0);
    EXPECT_EQ(options.apiKey, c.expected);
    EXPECT_EQ(options.signal, signal);
    if (c.hasHook) {
      EXPECT_EQ(askedProvider, "the-provider");
    }
    const auto context = caseScript.contexts().at(0);
    // The empty prompt and the empty tool list of this context reach the provider as absent
    // values, not as an empty string and an empty list.
    EXPECT_EQ(context.systemPrompt, std::nullopt);
    EXPECT_EQ(context.tools, nullptr);
  }
  config.getApiKey = {};  // the last hook captured this loop's locals

  ScriptedStream withTools;
  withTools.add(testing::textReplyEvents("x"));
  MutableContext toolCtx(AgentContext{"be brief", {testing::userText("a")}, {testing::okTool("t")}});
  (void)streamAssistantResponse(toolCtx, config, signal, [](const auto&) {}, withTools.fn(), "R");
  // The counterpart to the cases above: a prompt and a tool that are present are passed on.
  const auto context = withTools.contexts().at(0);
  EXPECT_EQ(context.systemPrompt, "be brief");
  ASSERT_NE(context.tools, nullptr);
  EXPECT_EQ(context.tools->at(0).name, "t");
}

// The transform returns an empty list, so the request carries no messages, while the context keeps
// its user message and gains the reply, which makes 2.
TEST_F(AssistantResponseStreaming, TransformContextShapesOnlyThisRequest) {
  config.transformContext = [](const std::vector<AgentMessage>&, const auto&) {
    return std::optional(std::vector<AgentMessage>{});
  };
  script.add(testing::textReplyEvents("x"));
  (void)stream();
  EXPECT_TRUE(script.contexts().at(0).messages.empty());
  EXPECT_EQ(ctx.messages().size(), 2u);
}

TEST_F(AssistantResponseStreaming, CancelledSignalStopsAnOpenStream) {
  // The script ends without a terminal event but stays open, so the call has to end through the
  // signal and not through the error for a stream that stopped early.
  script.add({AssistantMessageEvent::start(assistantReply({}))}, /*isKeptOpen=*/true);
  config.convertToLlm = [](const std::vector<AgentMessage>& messages) {
    return defaultConvertToLlm(messages);
  };
  auto emit = [this](const AgentLoopEvent& event) {
    log.add(event);
    // Cancels from within the listener, at the update that carries the start event. The log
    // therefore ends with that update and has no messageEnd.
    if (event.kind() == AgentLoopEvent::Kind::messageUpdate) signal->cancel();
  };
  EXPECT_THROW((void)streamAssistantResponse(ctx, config, signal, emit, script.fn(), "R"),
               platform::CancellationError);
  EXPECT_EQ(log.labels(), (std::vector<std::string>{"messageStart:assistant", "messageUpdate"}));
}

}  // namespace
}  // namespace brivel::agent
