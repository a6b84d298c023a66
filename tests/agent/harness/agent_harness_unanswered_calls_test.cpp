#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/stream_registry.hpp"
#include "agent/harness/agent_extension.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

// A process ended (SIGKILL, or SIGTERM's default) while tools of a batch run leaves the
// history with calls and no results for them. Reopened, the session answers each call in both
// stores, so the next prompt is one a vendor API accepts.
namespace brivel::agent {
namespace agent_harness_unanswered_calls_test {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using harness_testing::promptCommand;

/// A local Messages API that refuses, as the vendor does, a request in which a tool_use block
/// is not answered by a tool_result block in the message right after it; any other request is
/// answered with "Done.".
class PairingMessagesServer {
 public:
  PairingMessagesServer() {
    server_.server().Post(
        "/v1/messages", [this](const httplib::Request& request, httplib::Response& response) {
          const auto unpaired = unpairedToolUse(platform::parseJson(request.body).at("messages"));
          {
            std::scoped_lock lock(mutex_);
            ++requests_;
            if (unpaired) refusals_.push_back(*unpaired);
          }
          if (!unpaired) {
            response.set_content(anthropic_test::messagesReply("Done.").body, "text/event-stream");
            return;
          }
          response.status = 400;
          response.set_content(
              Json{{"type", "error"},
                   {"error",
                    {{"type", "invalid_request_error"},
                     {"message", "messages." + std::to_string(unpaired->first) +
                                     ": `tool_use` ids were found without `tool_result` "
                                     "blocks immediately after: " +
                                     unpaired->second +
                                     ". Each `tool_use` block must have a corresponding "
                                     "`tool_result` block in the next message."}}}}
                  .dump(),
              "application/json");
        });
  }

  [[nodiscard]] std::string baseUrl() const { return server_.url("/v1"); }
  [[nodiscard]] int requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
  }
  /// The calls each refused request left unanswered.
  [[nodiscard]] std::vector<std::string> refusedCalls() {
    std::scoped_lock lock(mutex_);
    std::vector<std::string> calls;
    for (const auto& refusal : refusals_) calls.push_back(refusal.second);
    return calls;
  }

 private:
  /// The index of the first assistant message with a tool_use that the next message does not
  /// answer, and that call's id.
  static std::optional<std::pair<std::size_t, std::string>> unpairedToolUse(const Json& messages) {
    for (std::size_t index = 0; index < messages.size(); ++index) {
      const auto& message = messages[index];
      if (message.at("role") != "assistant" || !message.at("content").is_array()) continue;
      std::set<std::string> answered;
      if (index + 1 < messages.size() && messages[index + 1].at("content").is_array()) {
        for (const auto& block : messages[index + 1].at("content")) {
          if (block.at("type") == "tool_result") answered.insert(block.at("tool_use_id"));
        }
      }
      for (const auto& block : message.at("content")) {
        if (block.at("type") != "tool_use") continue;
        const std::string id = block.at("id");
        if (!answered.contains(id)) return std::pair(index, id);
      }
    }
    return std::nullopt;
  }

  std::mutex mutex_;
  int requests_ = 0;
  std::vector<std::pair<std::size_t, std::string>> refusals_;
  platform::http_test::LocalHttpServer server_;
};

// Offers an "Agent" tool that runs its task in a sub-agent in the foreground.
class ForegroundSubAgent final : public AgentExtension {
 public:
  std::vector<std::shared_ptr<const AgentTool>> tools() const override {
    auto context = context_;
    return {testing::makeTool("Agent", [context](auto&&...) {
      auto child = context.makeSubHarness(SubHarnessContext::fresh, "do it");
      (void)child->prompt("the task");
      return testing::textResult("sub-agent done");
    })};
  }
  void activate(const AgentExtensionContext& context) override { context_ = context; }

 private:
  AgentExtensionContext context_;
};

/// One batch, and the point of it at which the process is ended.
struct BatchCase {
  std::string name;
  /// The model's replies, in the order it is asked: the calls of the batch first.
  std::vector<std::vector<AgentToolCallBlock>> replies;
  /// Results of the batch whose events the process saw before it was ended.
  std::size_t finishedBefore = 0;
  /// Each call of the parent's batch and the text of the result it must end with, in call
  /// order: a vendor that pairs results with calls by position reads them so.
  std::vector<std::pair<std::string, std::string>> results;
};

const std::string kQuickResult = "quick ok";
const std::string kInterruptedResult{kInterruptedToolCallText};

std::vector<BatchCase> batchCases() {
  using testing::callBlock;
  return {
      {"one call while it runs", {{callBlock("s1", "slow")}}, 0, {{"s1", kInterruptedResult}}},
      // The quick call's output is only in the log: the batch's results are stored together.
      {"two parallel calls, one finished",
       {{callBlock("q1", "quick"), callBlock("s1", "slow")}},
       1,
       {{"q1", kQuickResult}, {"s1", kInterruptedResult}}},
      // Finished in the other order than called: the results still follow the calls' order.
      {"two parallel calls, the second finished",
       {{callBlock("s1", "slow"), callBlock("q1", "quick")}},
       1,
       {{"s1", kInterruptedResult}, {"q1", kQuickResult}}},
      {"sequential pair, the second running",
       {{callBlock("q1", "quick"), callBlock("s1", "slowInTurn")}},
       1,
       {{"q1", kQuickResult}, {"s1", kInterruptedResult}}},
      {"sequential pair, the first running",
       {{callBlock("s1", "slowInTurn"), callBlock("q1", "quick")}},
       0,
       {{"s1", kInterruptedResult}, {"q1", kInterruptedResult}}},
      {"foreground sub-agent",
       {{callBlock("a1", "Agent")}, {callBlock("s9", "slow")}},
       0,
       {{"a1", kInterruptedResult}}},
  };
}

/// The batch's tools; `slow` and `slowInTurn` (which makes its batch sequential) tell
/// `started` and then run until the process ends.
std::vector<std::shared_ptr<const AgentTool>> batchTools(
    const std::shared_ptr<std::promise<void>>& started) {
  const auto runUntilKilled = [started](auto&&, auto&&, auto&&, const auto& signal) {
    started->set_value();
    testing::blockUntilCancelled(*signal);
    return testing::textResult("never");
  };
  return {testing::okTool("quick"), testing::makeTool("slow", runUntilKilled),
          testing::makeTool("slowInTurn", runUntilKilled, ToolExecutionMode::sequential)};
}

void configureBatch(HarnessFixture& fixture, std::vector<std::shared_ptr<const AgentTool>> tools) {
  auto extension = std::make_shared<ForegroundSubAgent>();
  fixture.configure = [extension, tools = std::move(tools)](AgentHarnessOptions& options) {
    options.tools = tools;
    options.extensions = {extension};
  };
}

/// Runs the batch in a child over the session's files until the point of `batch`, then ends
/// it with `signal`. False when the child never reached that point.
bool endChildInBatch(HarnessFixture& fixture, const BatchCase& batch, int signal) {
  // The child opens the session itself: a history held here would hold its write lock.
  fixture.managed.manager.reset();
  int channel[2];
  if (::pipe(channel) != 0) return false;
  const auto child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(channel[0]);
    try {
      auto started = std::make_shared<std::promise<void>>();
      configureBatch(fixture, batchTools(started));
      for (const auto& calls : batch.replies) fixture.stream.add(testing::toolReplyEvents(calls));
      auto& harness = fixture.reopen();
      EventRecorder recorder(harness->eventStream(0));
      harness->dispatch(promptCommand("run the batch"), CommandDelivery::enqueue);
      started->get_future().wait();
      if (batch.finishedBefore > 0) {
        recorder.waitFor(AgentEvent::Case::toolCallExecutionCompleted, batch.finishedBefore);
      }
      if (::write(channel[1], "R", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(channel[1]);
  char ready = 0;
  const bool isReady = ::read(channel[0], &ready, 1) == 1;
  ::close(channel[0]);
  if (isReady) ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  return isReady;
}

using CallResults = std::vector<std::pair<std::string, std::string>>;

/// The result text each tool result of `messages` holds, with its call, in stored order.
CallResults resultsOf(const std::vector<AgentMessage>& messages) {
  CallResults results;
  for (const auto& message : messages) {
    if (const auto* result = message.getIf<ToolResultMessage>()) {
      results.emplace_back(result->toolCallId, harness_testing::firstText(result->content));
    }
  }
  return results;
}

/// The result each execution event of the log's branch shows, with its call, in branch order: a
/// success's text, or the failure's display text.
CallResults loggedResultsOf(const std::vector<AgentEventEntry>& branch) {
  CallResults results;
  for (const auto& entry : branch) {
    const auto* execution = entry.event.getIf<ToolCallExecutionCompleted>();
    if (!execution) continue;
    std::string text;
    if (const auto* failure = execution->result.failureIf()) {
      text = failure->displayMessage();
    } else {
      for (const auto& item : *execution->result.contentIf()) text += *item.textIf();
    }
    results.emplace_back(execution->callId.rawValue, text);
  }
  return results;
}

class AgentHarnessUnansweredCalls : public ::testing::TestWithParam<int> {};

// Ended at each point of each kind of batch, the session reopens with every call answered in
// both stores, and the next prompt goes through an API that refuses unanswered calls.
TEST_P(AgentHarnessUnansweredCalls, AReopenedSessionAnswersEveryCallBeforeItSends) {
  const auto signal = GetParam();
  for (const auto& batch : batchCases()) {
    SCOPED_TRACE(batch.name);
    HarnessFixture fixture;
    ASSERT_TRUE(endChildInBatch(fixture, batch, signal));

    PairingMessagesServer server;
    auto auth = std::make_shared<anthropic_test::FakeAuthStorage>(
        std::map<std::string, std::string>{{"anthropic", "sk-test"}});
    auto registry = std::make_shared<StreamRegistry>();
    registry->registerProvider(
        std::make_shared<AnthropicProvider>(auth, std::make_shared<platform::CurlHttpClient>()));
    configureBatch(fixture, batchTools(std::make_shared<std::promise<void>>()));
    fixture.configure = [&, batchConfigure = fixture.configure](AgentHarnessOptions& options) {
      batchConfigure(options);
      options.model = anthropic_test::testModel(server.baseUrl());
      options.streamFn = registry->makeStreamFn();
    };
    auto& reopened = fixture.reopen();
    EXPECT_NO_THROW((void)reopened->prompt("and now?"));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.refusedCalls(), std::vector<std::string>());

    // Both stores hold the answers, read back from the files.
    auto& again = fixture.reopen();
    // The log shows an interrupted call as the failure of its tool.
    auto expectedLog = batch.results;
    for (auto& [id, text] : expectedLog) {
      const auto& calls = batch.replies.front();
      const auto call = std::find_if(calls.begin(), calls.end(),
                                     [&id = id](const auto& block) { return block.id == id; });
      if (text == kInterruptedToolCallText) {
        text = AgentFailure::tool(call->name, text).displayMessage();
      }
    }
    EXPECT_EQ(resultsOf(again->messages()), batch.results);
    EXPECT_EQ(loggedResultsOf(fixture.loggedBranch()), expectedLog);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, AgentHarnessUnansweredCalls, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signalInfo) {
                           return std::string(signalInfo.param == SIGKILL ? "sigkill" : "sigterm");
                         });

}  // namespace agent_harness_unanswered_calls_test
}  // namespace brivel::agent
