/*
 * Checks the context an extension receives on activation, both while its harness runs and after
 * that harness is gone. In the first test the parent's turn calls the "Agent" tool, whose handler
 * builds a child from the saved context, prompts it and returns its text as the tool result for
 * the parent's next request. Parent and child draw their scripted replies from one stream, so the
 * order of the replies must match the order of the requests. The second test holds the extension
 * itself, so its context outlives the harness and can still be called.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_extension.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/resources/system_prompt_context.hpp"

namespace brivel::agent {
namespace {

using harness_testing::HarnessFixture;

// Offers an "Agent" tool that runs its task in a fresh sub-agent and answers with the
// sub-agent's final text; keeps the context it was activated with.
class SubAgentExtension final : public AgentExtension {
 public:
  std::vector<std::shared_ptr<const AgentTool>> tools() const override {
    // Copied at the time of this call, so activate() must have run first; the handler then depends
    // on neither the extension's lifetime nor a later activation.
    auto context = context_;
    return {std::make_shared<testing::FakeTool>(
        "Agent", [context](const std::string&, const JSONValue&, const AgentToolUpdateHandler&,
                           const std::shared_ptr<platform::CancellationSignal>&) {
          auto child = context.makeSubHarness(SubHarnessContext::fresh, "  do X \n");
          const auto answer = child->prompt("the task");
          const auto* text = answer.content.at(0).getIf<AssistantContentBlock::Text>();
          return testing::textResult("sub-agent said: " + text->text);
        })};
  }
  void activate(const AgentExtensionContext& context) override { context_ = context; }

  // Public so that a test can call the context directly; a second activation would replace it.
  AgentExtensionContext context_;
};

TEST(AgentHarnessSubAgent, RunsATaskWithTheParentsActiveToolsAndReportsBack) {
  HarnessFixture fixture;
  auto extension = std::make_shared<SubAgentExtension>();
  fixture.configure = [&](AgentHarnessOptions& options) {
    options.extensions = {extension};
    options.tools = {
        testing::makeTool("read", [](auto&&...) { return testing::textResult("r"); }),
        testing::makeTool("write", [](auto&&...) { return testing::textResult("w"); })};
    // "write" is registered but left inactive, so its absence from the child shows that the child
    // inherits the active set: {Agent, read} less Agent leaves {read}.
    options.activeToolNames = std::vector<std::string>{"Agent", "read"};
    options.systemPromptProvider = [](const SystemPromptContext&) { return std::string("BASE"); };
  };
  // Parent: call the Agent tool; child: answer; parent: final answer.
  fixture.stream.add(testing::toolReplyEvents({testing::callBlock("c1", "Agent")}));
  fixture.stream.add(testing::textReplyEvents("child done"));
  fixture.stream.add(testing::textReplyEvents("parent done"));
  auto& harness = fixture.open();

  harness->prompt("delegate");

  const auto contexts = fixture.stream.contexts();
  // Index 0 is the parent's first request, 1 the child's and 2 the parent's follow-up; the
  // assertion stops the test before a shorter list is indexed.
  ASSERT_EQ(contexts.size(), 3U);
  // The child: the parent's prompt and the trimmed instructions, and only the parent's active
  // tools without the one that starts agents.
  EXPECT_EQ(contexts[1].systemPrompt, "BASE\n\n---\n\ndo X");
  ASSERT_TRUE(contexts[1].tools);
  ASSERT_EQ(contexts[1].tools->size(), 1U);
  EXPECT_EQ(contexts[1].tools->at(0).name, "read");
  // The parent's next request carries the child's answer as the tool's result.
  const auto& last = contexts[2].messages.back();
  const auto* result = last.getIf<ToolResultMessage>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->content.at(0).getIf<ContentBlock::Text>()->text, "sub-agent said: child done");
  // The child's session lies among the parent's children.
  EXPECT_TRUE(std::filesystem::exists(fixture.sessionDir() / "children"));
}

TEST(AgentHarnessSubAgent, ContextOfAHarnessThatIsGoneFailsOrAnswersEmpty) {
  HarnessFixture fixture;
  auto extension = std::make_shared<SubAgentExtension>();
  fixture.configure = [&](AgentHarnessOptions& options) { options.extensions = {extension}; };
  fixture.open();
  // Drops the fixture's hold on the harness. If the context kept the harness alive, the calls
  // below would reach it and the expected errors would not come.
  fixture.harness.reset();
  const auto& context = extension->context_;

  // Turns a call into comparable text: the AgentError's message, or "no error", which matches none
  // of the expected messages. Other exception types pass through and fail the test.
  const auto failureOf = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const AgentError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(failureOf([&] {
              context.sendMessage(MailboxMessage{MailboxContent::Kind{}, {}}, InputPriority::next);
            }),
            AgentError::extensionFailure("AgentHarness deallocated").what());
  EXPECT_EQ(failureOf([&] { context.setModel(Model{}); }),
            AgentError::extensionFailure("AgentHarness deallocated").what());
  EXPECT_EQ(failureOf([&] { context.setActiveTools({}); }),
            AgentError::extensionFailure("AgentHarness deallocated").what());
  // Calls that derive a child report the missing parent, with a different message from the calls
  // above that act on the harness itself.
  EXPECT_EQ(failureOf([&] { (void)context.makeSubHarness(SubHarnessContext::fresh, ""); }),
            AgentError::extensionFailure("Parent harness is no longer available").what());
  EXPECT_EQ(failureOf([&] { (void)context.captureSubHarnessBlueprint(); }),
            AgentError::extensionFailure("Parent harness is no longer available").what());
  EXPECT_TRUE(context.isIdle());
  EXPECT_TRUE(context.getActiveTools().empty());
  // Returns nothing to compare; the check is that it does not throw, since an escaping exception
  // fails the test.
  context.abort();
}

}  // namespace
}  // namespace brivel::agent
