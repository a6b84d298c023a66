/*
 * Invokes skills and prompt templates by name on a harness with a scripted model and checks the
 * exact text the model is sent. InvocationFixture supplies the resources through a provider
 * callback, so a test can swap them between calls; replies go into the fixture's stream before the
 * turn that uses them. The tests cover successful expansion, unknown names, failing turns and an
 * abort while queued. The last one uses a plain HarnessFixture to compare messages() with the
 * branch's stored entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/model_change_entry.hpp"

namespace brivel::agent {
namespace {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using harness_testing::TurnGate;

// Fills in what a lookup and the prompted block need. Tests set further flags, such as
// disableModelInvocation, on the returned skill.
Skill invocableSkill(std::string name, std::string path, std::string body) {
  Skill skill;
  skill.name = std::move(name);
  skill.description = "Does it";
  skill.path = std::move(path);
  skill.body = std::move(body);
  return skill;
}

PromptTemplate invocableTemplate(std::string name, std::string body) {
  PromptTemplate promptTemplate;
  promptTemplate.name = std::move(name);
  // Built from the member because the name parameter has already been moved from: "review" gives
  // "/t/review.md".
  promptTemplate.path = "/t/" + promptTemplate.name + ".md";
  promptTemplate.body = std::move(body);
  return promptTemplate;
}

// A harness whose resources provider hands out what the test last gave it.
struct InvocationFixture {
  // The callbacks keep this, so the fixture must not be copied or moved. They are set before
  // open(), which creates the harness.
  explicit InvocationFixture(AgentHarnessResources given) : resources(std::move(given)) {
    fixture.configure = [this](AgentHarnessOptions& options) {
      options.resourcesProvider = [this](const AgentHarnessContext&) {
        // The lock covers the copy being returned, since the harness may ask from another thread
        // while give() replaces the resources.
        std::scoped_lock lock(mutex);
        return resources;
      };
    };
    fixture.open();
  }

  // Takes effect at the provider's next call; a copy already handed out is not changed.
  void give(AgentHarnessResources given) {
    std::scoped_lock lock(mutex);
    resources = std::move(given);
  }

  [[nodiscard]] AgentHarness& harness() { return *fixture.harness; }
  // The text of the last user message the model was sent.
  [[nodiscard]] std::string lastPromptSent() const {
    // Searches from the newest message back, because the last message of a context need not be the
    // user's. The two fixed strings turn "nothing was sent" into a readable mismatch in the
    // comparison instead of a crash.
    const auto contexts = fixture.stream.contexts();
    if (contexts.empty()) return "(nothing sent)";
    const auto& messages = contexts.back().messages;
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
      if (const auto* user = message->getIf<UserMessage>()) {
        return harness_testing::firstText(user->content);
      }
    }
    return "(no user message)";
  }

  // The mutex and the resources come before the fixture so that they are destroyed after it: the
  // harness's provider callback uses both.
  std::mutex mutex;
  AgentHarnessResources resources;
  HarnessFixture fixture;
};

// Returns the first text block and skips other kinds before it; an answer without text gives an
// empty string.
std::string answerText(const AssistantMessage& message) {
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) return text->text;
  }
  return {};
}

// A skill is found by its exact name, the first of namesakes in the provider's order, and its
// block is prompted as one user turn whose final answer comes back.
TEST(AgentHarnessInvocation, ASkillIsPromptedAsItsBlockWithTheInstructionsAfterIt) {
  // The expected form of a block: the path as given, then the folder part of that path, then the
  // body. Instructions follow the closing tag after a blank line.
  const std::string deployBlock =
      "<skill name=\"deploy\" location=\"/w/.brivel/skills/deploy/SKILL.md\">\n"
      "References are relative to /w/.brivel/skills/deploy.\n\nShip it.\n</skill>";
  // The flag keeps a skill from being used by the model itself; a call by name must still find it.
  auto hidden = invocableSkill("hidden", "/g/skills/hidden/SKILL.md", "Quietly.");
  hidden.disableModelInvocation = true;
  // The order is part of the test: the workspace "deploy" stands before its global namesake and
  // has to win, and "Deploy" comes first of all to show that case isn't ignored.
  const AgentHarnessResources resources{
      {invocableSkill("Deploy", "/w/.brivel/skills/Deploy/SKILL.md", "Upper case."),
       invocableSkill("deploy", "/w/.brivel/skills/deploy/SKILL.md", "Ship it."),
       invocableSkill("deploy", "/g/skills/deploy/SKILL.md", "The global namesake."),
       invocableSkill("bare", "SKILL.md", "No folder."), hidden},
      {},
      {},
      {}};
  const struct {
    const char* name;
    std::string skill;
    std::optional<std::string> instructions;
    std::string sent;
  } rows[] = {
      {"no instructions", "deploy", std::nullopt, deployBlock},
      {"empty instructions", "deploy", "", deployBlock},
      {"only white space", "deploy", " \n\t \r\n ", deployBlock},
      {"instructions kept as passed", "deploy", "  to staging\n",
       deployBlock + "\n\n  to staging\n"},
      {"case decides", "Deploy", "now",
       "<skill name=\"Deploy\" location=\"/w/.brivel/skills/Deploy/SKILL.md\">\n"
       "References are relative to /w/.brivel/skills/Deploy.\n\nUpper case.\n</skill>\n\nnow"},
      {"a path without a folder", "bare", std::nullopt,
       "<skill name=\"bare\" location=\"SKILL.md\">\nReferences are relative to .\n\n"
       "No folder.\n</skill>"},
      {"kept from the model, still invoked by name", "hidden", std::nullopt,
       "<skill name=\"hidden\" location=\"/g/skills/hidden/SKILL.md\">\n"
       "References are relative to /g/skills/hidden.\n\nQuietly.\n</skill>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InvocationFixture invocation(resources);
    // The reply names the row, so the answer that skill() returns is shown to be this turn's own.
    invocation.fixture.stream.add(testing::textReplyEvents(std::string("done: ") + row.name));
    const auto answer = invocation.harness().skill(row.skill, row.instructions);
    EXPECT_EQ(answerText(answer), std::string("done: ") + row.name);
    EXPECT_EQ(invocation.lastPromptSent(), row.sent);
    const auto messages = invocation.harness().messages();
    // One user and one assistant message: the skill's block is stored as the user's prompt itself,
    // with no extra message for the call.
    ASSERT_EQ(messages.size(), 2U);
    ASSERT_NE(messages[0].getIf<UserMessage>(), nullptr);
    EXPECT_EQ(harness_testing::firstText(messages[0].getIf<UserMessage>()->content), row.sent);
  }
}

// A template is found as a skill is, and its placeholders are filled from the arguments.
TEST(AgentHarnessInvocation, ATemplateIsPromptedWithItsArgumentsFilledIn) {
  // With "one", "two words" and "three", $ARGUMENTS becomes all three joined by spaces, and ${@:2}
  // the same from the second on: "two words three". An argument with a space in it stays one
  // argument.
  const AgentHarnessResources resources{{},
                                        {invocableTemplate("Review", "Upper case $1."),
                                         invocableTemplate("review", "Review $1 for $2."),
                                         invocableTemplate("review", "The namesake."),
                                         invocableTemplate("all", "Do: $ARGUMENTS; ${@:2}"),
                                         invocableTemplate("plain", "No placeholders.")},
                                        {},
                                        {}};
  // Too few arguments leave an empty gap, as in "Review a.cpp for .", and surplus ones are
  // dropped; neither is an error.
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string sent;
  } rows[] = {
      {"review", {"a.cpp", "speed"}, "Review a.cpp for speed."},
      {"review", {"a.cpp"}, "Review a.cpp for ."},
      {"Review", {"x"}, "Upper case x."},
      {"all", {"one", "two words", "three"}, "Do: one two words three; two words three"},
      {"plain", {"ignored"}, "No placeholders."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " " + row.sent);
    InvocationFixture invocation(resources);
    invocation.fixture.stream.add(testing::textReplyEvents("answered"));
    const auto answer = invocation.harness().promptFromTemplate(row.name, row.args);
    EXPECT_EQ(answerText(answer), "answered");
    EXPECT_EQ(invocation.lastPromptSent(), row.sent);
    EXPECT_EQ(invocation.harness().messages().size(), 2U);
  }
}

// A name nothing answers to throws its text before anything is queued, stored or sent; the
// harness goes on as before. A failed turn reaches the caller as prompting's failure does.
TEST(AgentHarnessInvocation, AnUnknownNameThrowsBeforeAnythingIsQueued) {
  const AgentHarnessResources resources{
      {invocableSkill("deploy", "/s/deploy/SKILL.md", "Ship it.")},
      {invocableTemplate("review", "Review $1.")},
      {},
      {}};
  // The names miss by case, by a trailing blank, by being empty or by belonging to the other kind
  // of resource. The message repeats the name exactly as passed, blank included.
  const struct {
    const char* name;
    std::function<void(AgentHarness&)> invoke;
    std::string message;
  } rows[] = {
      {"skill of another case",
       [](AgentHarness& harness) { harness.skill("Deploy", std::nullopt); },
       "Unknown skill: Deploy"},
      {"skill with a blank after it", [](AgentHarness& harness) { harness.skill("deploy ", "go"); },
       "Unknown skill: deploy "},
      {"skill of an empty name", [](AgentHarness& harness) { harness.skill("", std::nullopt); },
       "Unknown skill: "},
      {"a template's name for a skill",
       [](AgentHarness& harness) { harness.skill("review", std::nullopt); },
       "Unknown skill: review"},
      {"template of another case",
       [](AgentHarness& harness) { harness.promptFromTemplate("Review", {"x"}); },
       "Unknown prompt template: Review"},
      {"a skill's name for a template",
       [](AgentHarness& harness) { harness.promptFromTemplate("deploy", {}); },
       "Unknown prompt template: deploy"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InvocationFixture invocation(resources);
    auto& harness = invocation.harness();
    EventRecorder recorder(harness.eventStream(0));
    try {
      row.invoke(harness);
      ADD_FAILURE() << "an unknown name must throw";
    } catch (const AgentError& error) {
      EXPECT_EQ(error.kind(), AgentError::Kind::internalError);
      const auto* internal = error.getIf<AgentError::InternalError>();
      ASSERT_NE(internal, nullptr);
      EXPECT_EQ(internal->message, row.message);
    }
    // Lets the recorder take in what the harness has sent out, so the loop checks a finished list.
    // Asking the provider may announce diagnostics, and that is the one event allowed here.
    recorder.catchUp(harness);
    for (const auto& name : recorder.names()) EXPECT_EQ(name, "resourceDiagnosticsUpdated");
    EXPECT_TRUE(invocation.fixture.stream.contexts().empty());
    EXPECT_TRUE(harness.messages().empty());
    EXPECT_TRUE(harness.operation().idle);

    // Added after the failed call. One context with one message then shows that the unknown name
    // left nothing in the history.
    invocation.fixture.stream.add(testing::textReplyEvents("still here"));
    EXPECT_EQ(answerText(harness.prompt("next")), "still here");
    ASSERT_EQ(invocation.fixture.stream.contexts().size(), 1U);
    EXPECT_EQ(invocation.fixture.stream.contexts()[0].messages.size(), 1U);
  }

  // The provider is asked afresh at each call: what it names now is found.
  InvocationFixture invocation({});
  EXPECT_THROW(invocation.harness().skill("deploy", std::nullopt), AgentError);
  invocation.give(resources);
  auto failed = testing::assistantReply({}, StopReason::error);
  failed.errorMessage = "overloaded";
  // One failing stream for each of the two calls below: it starts normally and then ends in an
  // error that carries the message.
  for (int turn = 0; turn < 2; ++turn) {
    invocation.fixture.stream.add({AssistantMessageEvent::start(testing::assistantReply({})),
                                   AssistantMessageEvent::error(StopReason::error, failed)});
  }
  const std::function<void()> failing[] = {
      [&] { invocation.harness().skill("deploy", std::nullopt); },
      [&] { invocation.harness().promptFromTemplate("review", {"x"}); }};
  for (const auto& invoke : failing) {
    try {
      invoke();
      ADD_FAILURE() << "the failed turn must throw";
    } catch (const AgentError& error) {
      // A failed turn throws another kind than an unknown name does, so callers can tell the two
      // apart.
      EXPECT_EQ(error.kind(), AgentError::Kind::providerInvalid);
    }
  }
  // Two turns, two contexts: the first, unknown call sent nothing.
  EXPECT_EQ(invocation.fixture.stream.contexts().size(), 2U);
}

// An invocation waits in the queue as any prompt does: an abort that removes it cancels its
// caller, and nothing of it is sent.
TEST(AgentHarnessInvocation, AnAbortedInvocationIsCancelled) {
  const AgentHarnessResources resources{
      {invocableSkill("deploy", "/s/deploy/SKILL.md", "Ship it.")},
      {invocableTemplate("review", "Review $1.")},
      {},
      {}};
  const struct {
    const char* name;
    std::function<AssistantMessage(AgentHarness&)> invoke;
  } rows[] = {
      {"skill", [](AgentHarness& harness) { return harness.skill("deploy", "now"); }},
      {"template",
       [](AgentHarness& harness) { return harness.promptFromTemplate("review", {"a.cpp"}); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InvocationFixture invocation(resources);
    auto& harness = invocation.harness();
    // A single reply for the running prompt; the invocation is not supposed to need one.
    invocation.fixture.stream.add(testing::textReplyEvents("running answer"));
    TurnGate gate;
    // Installed before the dispatch so that the turn is held from its start. Once it has arrived
    // the harness is busy, and the invocation below has to wait in the queue.
    gate.install(harness);
    harness.dispatch(harness_testing::promptCommand("running"), CommandDelivery::enqueue);
    gate.waitForArrival();
    auto waiting = std::async(std::launch::async, [&] { return row.invoke(harness); });
    // The invocation is queued at some point after it starts; each abort clears the queue.
    while (waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) harness.abort();
    try {
      waiting.get();
      ADD_FAILURE() << "an aborted invocation must throw";
    } catch (const AgentError& error) {
      EXPECT_EQ(error.kind(), AgentError::Kind::cancelled);
    }
    // Released after the caller has its error: opening the gate earlier could let the running turn
    // end and the invocation start.
    gate.release();
    harness.waitForIdle();
    // The running turn may have been aborted before it reached the model, so the number of
    // contexts isn't checked, just that none holds another user text.
    for (const auto& context : invocation.fixture.stream.contexts()) {
      for (const auto& message : context.messages) {
        if (const auto* user = message.getIf<UserMessage>()) {
          EXPECT_EQ(harness_testing::firstText(user->content), "running");
        }
      }
    }
  }
}

// The messages are those of the current branch's message entries, in order: no other kind of
// entry, and none at all in a new session.
TEST(AgentHarnessInvocation, MessagesAreTheBranchsMessageEntries) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("first answer"));
  fixture.stream.add(testing::textReplyEvents("second answer"));
  auto& harness = fixture.open();
  EXPECT_TRUE(harness->messages().empty());

  harness->prompt("one");
  // Changing the model between the two prompts puts an entry of another kind into the middle of
  // the branch.
  auto other = harness_testing::scriptedModel();
  other.id = "other-model";
  harness->dispatch(AgentCommand::setModel(other), CommandDelivery::enqueue);
  harness->waitForIdle();
  harness->prompt("two");

  const auto branch = harness->session()->getBranch(std::nullopt);
  // Rebuilds the expected list from the raw entries, so messages() is compared with what the
  // session holds.
  std::vector<AgentMessage> stored;
  bool hasModelChange = false;
  for (const auto& entry : branch) {
    if (const auto* message = entry.getIf<MessageEntry>()) stored.push_back(message->message);
    hasModelChange = hasModelChange || entry.getIf<ModelChangeEntry>() != nullptr;
  }
  // Without a model change on the branch, the comparison below would pass even if messages()
  // filtered nothing.
  EXPECT_TRUE(hasModelChange);
  const auto messages = harness->messages();
  EXPECT_EQ(messages, stored);
  ASSERT_EQ(messages.size(), 4U);
  EXPECT_EQ(harness_testing::firstText(messages[0].getIf<UserMessage>()->content), "one");
  EXPECT_EQ(answerText(*messages[1].getIf<AssistantMessage>()), "first answer");
  EXPECT_EQ(harness_testing::firstText(messages[2].getIf<UserMessage>()->content), "two");
  EXPECT_EQ(answerText(*messages[3].getIf<AssistantMessage>()), "second answer");
}

}  // namespace
}  // namespace brivel::agent
