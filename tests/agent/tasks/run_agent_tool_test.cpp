/*
 * Runs the Agent tool in the foreground over a sub-agent harness that plays scripted model
 * replies. A test queues the replies first, then calls run(), which returns once the tool has its
 * result; progress updates arrive meanwhile on the watcher's thread. The tests cover refused
 * arguments, the wording of updates, a watcher that falls behind the event stream, and answers too
 * long to return whole.
 */
#include "agent/tasks/run_agent_tool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/event_broadcaster.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/tasks/task_manager.hpp"

namespace brivel::agent {
namespace {

using harness_testing::HarnessFixture;
using testing::callBlock;
using testing::textReplyEvents;
using testing::toolReplyEvents;

// Runs the Agent tool in the foreground over a sub-agent harness of the fixture's.
struct ForegroundAgentFixture {
  // Its stream must hold the replies before run() is called; they are used in the order added.
  HarnessFixture child;
  std::shared_ptr<TaskManager> manager = std::make_shared<TaskManager>();
  // One item for each sub-agent the tool asked for, so an empty list proves that none was started.
  std::vector<std::string> factoryInstructions;
  std::mutex updatesMutex;
  std::vector<std::string> updates;

  // Called on the watcher's thread with each update, before it is recorded.
  std::function<void()> onEachUpdate;

  // Gives the text of the first content block, so refusals and answers come back the same way.
  std::string run(const JSONValue& args) {
    const RunAgentTool tool(manager, [this](SubHarnessContext, std::string instructions) {
      factoryInstructions.push_back(std::move(instructions));
      return child.open();
    });
    const auto result = tool.execute(
        "call-1", args, std::make_shared<PosixExecutionEnv>(child.scratch.path().string()),
        [this](AgentToolUpdate update) {
          // Runs before the lock is taken, so a hook that stalls does not hold `updatesMutex`.
          if (onEachUpdate) onEachUpdate();
          std::scoped_lock lock(updatesMutex);
          updates.push_back(update.getIf<AgentToolUpdate::Status>()->text);
        },
        std::make_shared<platform::CancellationSignal>());
    return result.content.at(0).getIf<ContentBlock::Text>()->text;
  }
};

TEST(RunAgentTool, ArgumentErrorsStartNothing) {
  ForegroundAgentFixture fixture;
  // In turn: not an object, no prompt, a prompt that is not a string, and an empty one.
  for (const auto& args :
       {JSONValue::array({}), JSONValue::object({}), JSONValue::object({{"prompt", 5}}),
        JSONValue::object({{"prompt", ""}})}) {
    EXPECT_EQ(fixture.run(args), "Error: prompt is required");
  }
  EXPECT_TRUE(fixture.factoryInstructions.empty());
}

TEST(RunAgentTool, ForegroundReportsEachToolCallAndReturnsTheTrimmedAnswer) {
  ForegroundAgentFixture fixture;
  fixture.child.stream.add(toolReplyEvents(
      {callBlock("r", "read", JSONValue::object({{"path", "/x/y/z.txt"}}))}));
  fixture.child.stream.add(
      toolReplyEvents({callBlock("b", "bash", JSONValue::object({{"command", "ls -la"}}))}));
  fixture.child.stream.add(textReplyEvents("  done \n"));
  EXPECT_EQ(fixture.run(JSONValue::object({{"prompt", "go"}})), "done");
  // Without an "instructions" argument the tool supplies this default.
  EXPECT_EQ(fixture.factoryInstructions, (std::vector<std::string>{"You are a helpful assistant."}));
  std::scoped_lock lock(fixture.updatesMutex);
  // A read is reported by the file's last path part and a command after "$ "; the closing text
  // reply makes no update.
  EXPECT_EQ(fixture.updates, (std::vector<std::string>{"Reading z.txt", "$ ls -la"}));
}

// The watcher stalls in its first report while the sub-agent publishes past the stream's
// bound: it follows the sub-agent again instead of ending the process.
TEST(RunAgentTool, WatcherThatFellBehindFollowsTheSubAgentAgain) {
  ForegroundAgentFixture fixture;
  fixture.child.stream.add(toolReplyEvents(
      {callBlock("r", "read", JSONValue::object({{"path", "/x/y/z.txt"}}))}));
  fixture.child.stream.add(textReplyEvents("done"));
  bool isFirst = true;
  fixture.onEachUpdate = [&] {
    // exchange gives true on the first call only, so later updates pass straight through.
    if (!std::exchange(isFirst, false)) return;
    // The `<=` makes it one event more than the backlog holds.
    for (std::size_t round = 0; round <= EventBroadcaster::kDefaultMaxBacklog; ++round) {
      fixture.child.harness->publishPublicEvent(AgentEvent::resourceDiagnosticsUpdated({{}}));
    }
  };
  EXPECT_EQ(fixture.run(JSONValue::object({{"prompt", "go"}})), "done");
  std::scoped_lock lock(fixture.updatesMutex);
  // The flood adds no update, and the read is not reported twice after the watcher follows again.
  EXPECT_EQ(fixture.updates, std::vector<std::string>{"Reading z.txt"});
}

TEST(RunAgentTool, ForegroundAnswerOverTheLimitIsKeptWholeInAFile) {
  ForegroundAgentFixture fixture;
  // One byte over the limit of 8192, which the second half of the test meets exactly.
  const std::string answer(8193, 'a');
  fixture.child.stream.add(textReplyEvents(answer));
  const auto text = fixture.run(JSONValue::object({{"prompt", "go"}, {"instructions", ""}}));
  // Instructions given as empty are passed on empty; the default is for absent ones only.
  EXPECT_EQ(fixture.factoryInstructions, (std::vector<std::string>{""}));
  // The result keeps the first 1024 bytes, then names the full size and the file.
  const std::string prefix = std::string(1024, 'a') +
                             "\n\xE2\x80\xA6[output truncated \xE2\x80\x94 full result (8193 "
                             "bytes) in ";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  // What follows the prefix is the path and one closing character, hence the 1 taken off.
  const auto path = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), answer);

  // At exactly 8192 bytes the answer comes back whole, without a note.
  ForegroundAgentFixture exact;
  exact.child.stream.add(textReplyEvents(std::string(8192, 'b')));
  EXPECT_EQ(exact.run(JSONValue::object({{"prompt", "go"}})), std::string(8192, 'b'));
}

}  // namespace
}  // namespace brivel::agent
