/*
 * Checks how the callbacks built by makeHarnessCoreHooks combine two sources of answers: a list of
 * extensions asked in order, and a hook map fetched through a callback. Apart from the last, the
 * tests fill a CoreHooksFixture, call make() and invoke the returned callbacks directly, with no
 * harness running. Scripted extensions write to the fixture's log, so a test can assert order as
 * well as result. The last test passes its extensions and the hook map straight to
 * runBeforeAgentStart.
 */
#include "agent/harness/harness_core_hooks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/harness/after_tool_call_hook_event.hpp"
#include "agent/harness/before_tool_call_hook_event.hpp"
#include "agent/harness/context_hook_event.hpp"
#include "agent/harness/should_stop_after_turn_hook_event.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// An extension with scripted answers that records which of its methods ran.
class ScriptedExtension final : public AgentExtension {
 public:
  // The log is held by reference, so it must outlive the extension; the tests pass the fixture's
  // own log.
  explicit ScriptedExtension(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}

  void activate(const AgentExtensionContext&) override {}
  std::optional<BeforeToolCallResult> beforeToolCall(
      const BeforeToolCallContext&, const std::shared_ptr<platform::CancellationSignal>&) override {
    log_.push_back(name_ + ".before");
    return beforeAnswer;
  }
  std::optional<AfterToolCallResult> afterToolCall(
      const AfterToolCallContext&, const std::shared_ptr<platform::CancellationSignal>&) override {
    log_.push_back(name_ + ".after");
    return afterAnswer;
  }
  std::optional<std::vector<AgentMessage>> transformContext(
      const std::vector<AgentMessage>& messages,
      const std::shared_ptr<platform::CancellationSignal>&) override {
    // The list size goes into the entry to show which list this extension was handed:
    // "second.transform:2" means it saw the two messages the first one returned, not the original
    // single message.
    log_.push_back(name_ + ".transform:" + std::to_string(messages.size()));
    return transformAnswer;
  }
  void beforeAgentStart(const std::string& prompt, const std::string&) override {
    log_.push_back(name_ + ".start:" + prompt);
  }

  // An unset answer means no opinion. The answers are read on each call, so a test can change one
  // after the extension has been handed to make().
  std::optional<BeforeToolCallResult> beforeAnswer;
  std::optional<AfterToolCallResult> afterAnswer;
  std::optional<std::vector<AgentMessage>> transformAnswer;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Implements only what every extension must.
class PassiveExtension final : public AgentExtension {
 public:
  // The other methods keep the defaults of AgentExtension, so a test using this class exercises
  // those defaults.
  void activate(const AgentExtensionContext&) override {}
};

// The callbacks made here capture this fixture by address, so it must stay alive and in place
// while the hooks from make() are used.
struct CoreHooksFixture {
  HarnessHookMap hooks;
  std::vector<std::string> log;
  std::vector<std::shared_ptr<platform::CancellationSignal>> contextSignals;

  HarnessCoreHooks make(std::vector<std::shared_ptr<AgentExtension>> extensions) {
    // The first callback returns a copy of the hook map as it stands when called; the second
    // builds the context that handlers receive.
    return makeHarnessCoreHooks(
        std::move(extensions), [this] { return hooks; },
        [this](const std::shared_ptr<platform::CancellationSignal>& signal) {
          // One entry is kept for each context built, so the size of this list counts them and a
          // null signal is recorded too.
          contextSignals.push_back(signal);
          return AgentHarnessContext{nullptr, {}, {}, signal};
        });
  }
};

AgentMessage textMessage(std::string text) {
  return AgentMessage::user(UserMessage::fromText(std::move(text)));
}

BeforeToolCallContext toolCallAbout(std::string id) {
  BeforeToolCallContext call;
  call.toolCall.id = std::move(id);
  call.toolCall.name = "bash";
  call.args = JSONValue::object({});
  return call;
}

// The id is fixed at "c1" so a test can check that it reaches the hook event as toolCallId.
AfterToolCallContext finishedCall(bool isError) {
  AfterToolCallContext call;
  call.toolCall.id = "c1";
  call.toolCall.name = "bash";
  call.isError = isError;
  return call;
}

TEST(HarnessCoreHooks, WithoutExtensionsOrHandlersNothingChanges) {
  CoreHooksFixture fixture;
  const auto core = fixture.make({std::make_shared<PassiveExtension>()});
  const auto signal = std::make_shared<platform::CancellationSignal>();
  // An empty result means "no change", which differs from returning an equal list.
  EXPECT_FALSE(core.transformContext({textMessage("a")}, signal).has_value());
  EXPECT_FALSE(core.beforeToolCall(toolCallAbout("c1"), signal).has_value());
  EXPECT_FALSE(core.afterToolCall(finishedCall(true), signal).has_value());
  EXPECT_FALSE(core.shouldStopAfterTurn(ShouldStopAfterTurnContext{}));
  // No handler reads a context, so none was made.
  EXPECT_TRUE(fixture.contextSignals.empty());
}

TEST(HarnessCoreHooks, TransformChainsExtensionsThenTheHookReplacesTheList) {
  CoreHooksFixture fixture;
  auto first = std::make_shared<ScriptedExtension>("first", fixture.log);
  auto second = std::make_shared<ScriptedExtension>("second", fixture.log);
  // The list goes from one message to two here. The second extension has no answer, so those two
  // pass on to the hook, which swaps them for the single "z".
  first->transformAnswer = std::vector{textMessage("x"), textMessage("y")};
  std::size_t hookSaw = 0;
  fixture.hooks.add<ContextHookEvent>(
      [&](const ContextHookEvent& event, const AgentHarnessContext&) {
        hookSaw = event.messages.size();
        return std::optional(ContextHookEvent::Result{{textMessage("z")}});
      });
  const auto core = fixture.make({first, second});
  const auto signal = std::make_shared<platform::CancellationSignal>();
  const auto sent = core.transformContext({textMessage("a")}, signal);
  EXPECT_EQ(fixture.log, (std::vector<std::string>{"first.transform:1", "second.transform:2"}));
  EXPECT_EQ(hookSaw, 2u);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->size(), 1u);
  ASSERT_EQ(fixture.contextSignals.size(), 1u);
  // Compares pointers: the handler's context must carry the caller's own signal, not a new one.
  EXPECT_EQ(fixture.contextSignals[0], signal);
}

TEST(HarnessCoreHooks, AContextHookWithoutAnAnswerKeepsTheListItSaw) {
  CoreHooksFixture fixture;
  std::size_t hookSaw = 0;
  fixture.hooks.add<ContextHookEvent>(
      [&](const ContextHookEvent& event, const AgentHarnessContext&) {
        hookSaw = event.messages.size();
        return std::optional<ContextHookEvent::Result>();
      });
  const auto core = fixture.make({});
  const auto signal = std::make_shared<platform::CancellationSignal>();
  const std::vector<AgentMessage> conversation{textMessage("a"), textMessage("b")};
  const auto sent = core.transformContext(conversation, signal);
  EXPECT_EQ(hookSaw, 2u);
  // The result is set although the hook gave no answer. With no handler registered, the first test
  // gets an empty optional instead.
  EXPECT_EQ(sent, std::optional(conversation));
  EXPECT_EQ(fixture.contextSignals.size(), 1u);
}

TEST(HarnessCoreHooks, FirstExtensionAnswerAboutAToolCallSkipsTheRestAndTheHook) {
  CoreHooksFixture fixture;
  auto first = std::make_shared<ScriptedExtension>("first", fixture.log);
  auto second = std::make_shared<ScriptedExtension>("second", fixture.log);
  // The answer allows the call, yet it still counts: having an answer ends the search, whatever
  // its block value. The hook below would block, so a wrong order would show in the result.
  first->beforeAnswer = BeforeToolCallResult{false, std::nullopt};
  int hookCalls = 0;
  fixture.hooks.add<BeforeToolCallHookEvent>(
      [&](const BeforeToolCallHookEvent&, const AgentHarnessContext&) {
        ++hookCalls;
        return std::optional(BeforeToolCallResult{true, std::nullopt});
      });
  const auto core = fixture.make({first, second});
  const auto decided = core.beforeToolCall(toolCallAbout("c1"), nullptr);
  ASSERT_TRUE(decided.has_value());
  EXPECT_FALSE(decided->block);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(fixture.log, std::vector<std::string>{"first.before"});

  // The same core is asked again. With no extension answering any more, the question reaches the
  // hook, and its block value of true decides.
  first->beforeAnswer.reset();
  const auto blocked = core.beforeToolCall(toolCallAbout("c2"), nullptr);
  ASSERT_TRUE(blocked.has_value());
  EXPECT_TRUE(blocked->block);
  EXPECT_FALSE(blocked->reason.has_value());
  EXPECT_EQ(hookCalls, 1);
}

TEST(HarnessCoreHooks, AfterToolCallHookResultBecomesTheLoopsReplacements) {
  CoreHooksFixture fixture;
  std::string hookSawId;
  fixture.hooks.add<AfterToolCallHookEvent>(
      [&](const AfterToolCallHookEvent& event, const AgentHarnessContext&) {
        hookSawId = event.toolCallId;
        AfterToolCallHookEvent::Result result;
        // Inverting the input, true to false here, proves that the result came from the hook and
        // was not just carried over from the finished call.
        result.isError = !event.isError;
        return std::optional(result);
      });
  // This extension runs but has no answer, so the hook is still asked.
  const auto core = fixture.make({std::make_shared<ScriptedExtension>("only", fixture.log)});
  const auto replaced = core.afterToolCall(finishedCall(true), nullptr);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->isError, std::optional<bool>(false));
  // Fields the hook left unset stay unset in the mapped result instead of being filled with
  // defaults.
  EXPECT_FALSE(replaced->terminate.has_value());
  EXPECT_FALSE(replaced->content.has_value());
  EXPECT_EQ(hookSawId, "c1");
  EXPECT_EQ(fixture.log, std::vector<std::string>{"only.after"});
}

TEST(HarnessCoreHooks, ShouldStopAsksTheHooksWithoutASignal) {
  CoreHooksFixture fixture;
  fixture.hooks.add<ShouldStopAfterTurnHookEvent>(
      [](const ShouldStopAfterTurnHookEvent&, const AgentHarnessContext&) {
        return std::optional(true);
      });
  // The second handler has no opinion, which must not erase the true given by the first.
  fixture.hooks.add<ShouldStopAfterTurnHookEvent>(
      [](const ShouldStopAfterTurnHookEvent&, const AgentHarnessContext&) {
        return std::optional<bool>();
      });
  const auto core = fixture.make({});
  EXPECT_TRUE(core.shouldStopAfterTurn(ShouldStopAfterTurnContext{}));
  ASSERT_EQ(fixture.contextSignals.size(), 1u);
  // The should-stop callback takes no signal, so the context carries null. Both handlers share the
  // one context.
  EXPECT_EQ(fixture.contextSignals[0], nullptr);
}

TEST(HarnessCoreHooks, BeforeAgentStartTellsEveryExtensionThenAsksTheHooks) {
  CoreHooksFixture fixture;
  fixture.hooks.add<BeforeAgentStartHookEvent>([](const BeforeAgentStartHookEvent& event,
                                                  const AgentHarnessContext&) {
    // Appending to the event's own value turns "sys" into "sys!", which shows that the system
    // prompt argument reached the handler.
    return std::optional(BeforeAgentStartHookEvent::Result{std::nullopt, event.systemPrompt + "!"});
  });
  const std::vector<std::shared_ptr<AgentExtension>> extensions{
      std::make_shared<ScriptedExtension>("a", fixture.log),
      std::make_shared<ScriptedExtension>("b", fixture.log)};
  const auto result =
      runBeforeAgentStart(extensions, fixture.hooks, AgentHarnessContext{}, "hi", "sys");
  EXPECT_EQ(fixture.log, (std::vector<std::string>{"a.start:hi", "b.start:hi"}));
  // The extensions' beforeAgentStart returns nothing, so this result can only come from the hook
  // map.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->systemPrompt, std::optional<std::string>("sys!"));
}

}  // namespace
}  // namespace brivel::agent
