/*
 * Drives the task extension through a whole harness whose model is a script, to check that tool
 * calls start background tasks and that their ends come back as mailbox messages. A test queues
 * its replies, opens the fixture and prompts; the first reply carries the tool calls, and the rest
 * are shared by the parent, its sub-agents and the turns the mailbox starts. A sub-agent whose
 * instructions ask it to block gets a stream that stays silent, so it runs until it is stopped.
 */
#include "agent/tasks/task_extension.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/harness/harness_test_support.hpp"
#include "agent/messages/mailbox_message.hpp"
#include "agent/tasks/cancel_task_tool.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using namespace std::chrono_literals;
using harness_testing::HarnessFixture;
using testing::callBlock;
using testing::textReplyEvents;
using testing::toolReplyEvents;

// The instructions that make a sub-agent's model call hang until its turn is aborted.
constexpr const char* kBlockingInstructions = "BLOCK-UNTIL-ABORTED";

// A harness with a task extension, whose sub-agents hang when told to and otherwise answer
// from the fixture's script like their parent.
struct TaskHarnessFixture : HarnessFixture {
  std::shared_ptr<TaskExtension> extension = std::make_shared<TaskExtension>();
  // Senders of the silent streams, kept so that no stream ends because its sender went away.
  // Guarded by hangingMutex, since sub-agents call the model from their own tasks.
  std::vector<platform::Channel<AssistantMessageEvent>::Sender> hanging;
  std::mutex hangingMutex;

  TaskHarnessFixture() {
    configure = [this](AgentHarnessOptions& options) {
      options.extensions.push_back(extension);
      // stream.fn() is taken here, before a test adds its replies, so the function must read the
      // script as it stands at each call.
      options.streamFn = [this, scripted = stream.fn()](const Model& model, const Context& context,
                                                        const StreamOptions& streamOptions) {
        if (context.systemPrompt &&
            context.systemPrompt->find(kBlockingInstructions) != std::string::npos) {
          auto ends = platform::Channel<AssistantMessageEvent>::make();
          std::scoped_lock lock(hangingMutex);
          hanging.push_back(ends.sender);
          return std::move(ends.receiver);
        }
        return scripted(model, context, streamOptions);
      };
    };
  }

  // Runs before any member is destroyed, so sub-agents are stopped while the lock and the senders
  // their calls use still exist. The harness is null when a test never opened it.
  ~TaskHarnessFixture() {
    if (harness) harness->deactivateExtensions();
  }

  // The texts of the mailbox messages in the session so far.
  std::vector<std::string> mailboxTexts() {
    std::vector<std::string> texts;
    for (const auto& message : harness->messages()) {
      if (const auto* mailbox = message.getIf<MailboxMessage>()) {
        texts.push_back(mailbox->body.at(0).getIf<ContentBlock::Text>()->text);
      }
    }
    return texts;
  }

  // Polls until the session holds count mailbox messages, letting each turn finish before it
  // looks. On a timeout it returns what has arrived, so callers must check the size before they
  // index.
  std::vector<std::string> waitForMailbox(std::size_t count) {
    (void)test_support::eventually([&] {
      harness->waitForIdle();
      return mailboxTexts().size() >= count;
    });
    return mailboxTexts();
  }
};

TEST(TaskExtension, OffersTheAgentToolsOnlyOnceActivated) {
  TaskHarnessFixture fixture;
  std::vector<std::string> before;
  for (const auto& tool : fixture.extension->tools()) before.push_back(tool->name());
  EXPECT_EQ(before, (std::vector<std::string>{"Monitor", "ScheduleProcess", "TaskStatus", "TaskStop"}));
  fixture.open();
  std::vector<std::string> after;
  for (const auto& tool : fixture.extension->tools()) after.push_back(tool->name());
  EXPECT_EQ(after, (std::vector<std::string>{"Monitor", "ScheduleProcess", "TaskStatus",
                                             "TaskStop", "Agent", "ScheduleAgent"}));
}

TEST(TaskExtension, MonitorAndBackgroundAgentResultsReachALaterTurnThroughTheMailbox) {
  TaskHarnessFixture fixture;
  fixture.stream.add(toolReplyEvents(
      {callBlock("c1", "Monitor", JSONValue::object({{"command", "echo from-monitor"}})),
       callBlock("c2", "Agent",
                 JSONValue::object({{"prompt", "work"}, {"instructions", "be a helper"},
                                    {"run_in_background", true}}))}));
  // The parent's answer, the sub-agent's answer and the two mailbox turns' answers all read
  // alike, so it does not matter which of them takes which reply.
  for (int reply = 0; reply < 4; ++reply) fixture.stream.add(textReplyEvents("answer"));
  auto& harness = fixture.open();
  (void)harness->prompt("start both");
  const auto texts = fixture.waitForMailbox(2);
  ASSERT_EQ(texts.size(), 2U);
  // The two tasks may end in either order, so both results are sought in one text.
  std::string joined = texts[0] + texts[1];
  // echo ends its output with a newline and the envelope adds one, which makes the empty line; the
  // agent's answer has only the envelope's.
  EXPECT_NE(joined.find("<summary>echo from-monitor</summary>\n<status>completed</status>\n"
                        "<result>\nfrom-monitor\n\n</result>"),
            std::string::npos)
      << joined;
  EXPECT_NE(joined.find("<summary>agent: work</summary>\n<status>completed</status>\n"
                        "<result>\nanswer\n</result>"),
            std::string::npos)
      << joined;
}

TEST(TaskExtension, TaskStopEndsASubAgentAndAMonitorPromptly) {
  TaskHarnessFixture fixture;
  fixture.stream.add(toolReplyEvents(
      {callBlock("c1", "Monitor", JSONValue::object({{"command", "sleep 120"}})),
       callBlock("c2", "Agent",
                 JSONValue::object({{"prompt", "hang"}, {"instructions", kBlockingInstructions},
                                    {"run_in_background", true}}))}));
  // The hanging sub-agent takes no reply: one is for the parent's answer and two are for mailbox
  // turns, fewer if both items arrive together.
  for (int reply = 0; reply < 3; ++reply) fixture.stream.add(textReplyEvents("answer"));
  auto& harness = fixture.open();
  (void)harness->prompt("start both");
  const auto manager = fixture.extension->taskManager();
  const auto records = manager->processes();
  ASSERT_EQ(records.size(), 2U);
  const CancelTaskTool stop(manager);
  for (const auto& record : records) {
    EXPECT_TRUE(record.isRunning());
    const auto result = stop.execute("c3", JSONValue::object({{"id", record.id}}),
                                     std::make_shared<PosixExecutionEnv>(), {},
                                     std::make_shared<platform::CancellationSignal>());
    EXPECT_EQ(result.content.at(0).getIf<ContentBlock::Text>()->text,
              "Task " + record.id + " stopped.");
  }
  for (const auto& record : manager->processes()) {
    EXPECT_EQ(record.exitStatus, ExitStatus::cancelled()) << record.summary;
  }
  const auto texts = fixture.waitForMailbox(2);
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_NE(texts[0].find("<status>cancelled</status>"), std::string::npos);
  EXPECT_NE(texts[1].find("<status>cancelled</status>"), std::string::npos);
}

TEST(TaskExtension, DeactivationStopsRunningTasksWithoutDelivering) {
  TaskHarnessFixture fixture;
  auto& harness = fixture.open();
  const auto manager = fixture.extension->taskManager();
  (void)manager->run("sleeper", std::nullopt, [](const TaskWriter&, const auto& signal) {
    while (!signal->isCancelled()) std::this_thread::sleep_for(1ms);
    // The work returns normally once cancelled, yet the status below is cancelled: the stop
    // outranks what the work returns.
    return std::optional<std::string>();
  });
  harness->deactivateExtensions();
  // No wait comes before this check, so deactivation must return only after the task has ended.
  EXPECT_EQ(manager->processes().at(0).exitStatus, ExitStatus::cancelled());
  // Lets any turn that a delivery might have started finish, so an empty mailbox means nothing was
  // sent.
  harness->waitForIdle();
  EXPECT_TRUE(fixture.mailboxTexts().empty());
}

}  // namespace
}  // namespace brivel::agent
