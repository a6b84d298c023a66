#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/tasks/task_extension.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"
#include "support/answer_bound.hpp"

// Background tasks end to end: a harness with the task extension talks to a local server that
// speaks the Messages protocol, and the server answers each request by what it carries.
namespace brivel::agent {
namespace {

using namespace std::chrono_literals;
using anthropic_test::CannedReply;
using anthropic_test::messagesToolReply;
using anthropic_test::ToolUse;
using harness_testing::HarnessFixture;

// Every text of a part of a request body (the strings under "text" and "content", and the
// part itself when it is a string), in document order, so that a test can look for a text
// whatever message or block carries it.
void collectTexts(const Json& json, std::string& out) {
  if (json.is_string()) {
    out += json.get<std::string>();
    out += '\n';
  } else if (json.is_array()) {
    for (const auto& item : json) collectTexts(item, out);
  } else if (json.is_object()) {
    for (const auto& item : json.items()) {
      if (item.key() == "text" || item.key() == "content" || !item.value().is_string()) {
        collectTexts(item.value(), out);
      }
    }
  }
}

struct RoutedRequest {
  Json body;
  std::string system;    // the texts of "system"
  std::string messages;  // the texts of "messages"
  std::string lastMessage;
  std::vector<std::string> toolNames;

  [[nodiscard]] bool isFromSubAgent(const std::string& instructions) const {
    return system.find("---\n\n" + instructions) != std::string::npos;
  }
};

RoutedRequest routedRequest(const std::string& text) {
  RoutedRequest request;
  request.body = platform::parseJson(text);
  if (request.body.contains("system")) collectTexts(request.body.at("system"), request.system);
  collectTexts(request.body.at("messages"), request.messages);
  collectTexts(request.body.at("messages").back(), request.lastMessage);
  if (request.body.contains("tools")) {
    for (const auto& tool : request.body.at("tools")) request.toolNames.push_back(tool.at("name"));
  }
  return request;
}

// A Messages server whose reply to each request is chosen by a function of the request, so
// that parent and sub-agent requests may arrive in any order. Records every request.
class RoutingMessagesServer {
 public:
  using Route = std::function<CannedReply(const RoutedRequest&)>;

  explicit RoutingMessagesServer(Route route) : route_(std::move(route)) {
    server_.server().Post("/v1/messages",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            auto routed = routedRequest(request.body);
                            {
                              std::scoped_lock lock(mutex_);
                              received_.push_back(routed);
                            }
                            changed_.notify_all();
                            const auto reply = route_(routed);
                            response.status = reply.status;
                            response.set_content(reply.body, reply.contentType);
                          });
  }

  [[nodiscard]] std::string baseUrl() const { return server_.url("/v1"); }
  platform::http_test::LocalHttpServer& http() { return server_; }

  /// The first request for which `matches` holds, waiting up to test_support::kAnswerBound for it.
  std::optional<RoutedRequest> waitFor(const std::function<bool(const RoutedRequest&)>& matches) {
    std::unique_lock lock(mutex_);
    std::optional<RoutedRequest> found;
    changed_.wait_for(lock, test_support::kAnswerBound, [&] {
      for (const auto& request : received_) {
        if (matches(request)) {
          found = request;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  Route route_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RoutedRequest> received_;
  // Last: stopped first, so no handler runs on the members above once they go.
  platform::http_test::LocalHttpServer server_;
};

// A harness with the task extension whose model is served by `server`.
struct TaskHarness {
  HarnessFixture fixture;
  std::shared_ptr<TaskExtension> extension = std::make_shared<TaskExtension>();
  std::shared_ptr<StreamRegistry> registry = std::make_shared<StreamRegistry>();

  explicit TaskHarness(const RoutingMessagesServer& server) {
    registry->registerProvider(std::make_shared<AnthropicProvider>(
        std::make_shared<anthropic_test::FakeAuthStorage>(
            std::map<std::string, std::string>{{"anthropic", "sk-test"}}),
        std::make_shared<platform::CurlHttpClient>()));
    fixture.configure = [this, url = server.baseUrl()](AgentHarnessOptions& options) {
      options.model = anthropic_test::testModel(url);
      options.streamFn = registry->makeStreamFn();
      options.tools = PosixToolset().makeTools();
      options.extensions.push_back(extension);
    };
  }
  ~TaskHarness() {
    if (fixture.harness) fixture.harness->deactivateExtensions();
  }

  AgentHarness& open() { return *fixture.open(); }
};

// The id a launch result names: "... (task <id>)...".
std::string launchedTaskId(const std::string& texts, const std::string& launch) {
  const auto at = texts.find(launch + " (task ");
  if (at == std::string::npos) return {};
  const auto start = at + launch.size() + 7;
  return texts.substr(start, texts.find(')', start) - start);
}

TEST(TaskHarnessAnthropic, BackgroundAgentAndMonitorResultsReachALaterTurnThroughTheMailbox) {
  RoutingMessagesServer server([](const RoutedRequest& request) {
    if (request.isFromSubAgent("be a helper")) return messagesToolReply("sub-agent answer", {});
    if (request.lastMessage.find("<task-mailbox>") != std::string::npos) {
      return messagesToolReply("Noted.", {});
    }
    if (request.lastMessage.find("Monitor started") != std::string::npos) {
      return messagesToolReply("Started both.", {});
    }
    return messagesToolReply("Starting.",
                             {ToolUse{"Monitor", Json{{"command", "echo from-monitor"}}},
                              ToolUse{"Agent", Json{{"prompt", "work"},
                                                    {"instructions", "be a helper"},
                                                    {"run_in_background", true}}}});
  });
  TaskHarness tasks(server);
  auto& harness = tasks.open();
  (void)harness.prompt("start both");

  const std::string monitorResult =
      "<summary>echo from-monitor</summary>\n<status>completed</status>\n<result>\n"
      "from-monitor\n\n</result>";
  const std::string agentResult =
      "<summary>agent: work</summary>\n<status>completed</status>\n<result>\nsub-agent "
      "answer\n</result>";
  const auto both = server.waitFor([&](const RoutedRequest& request) {
    return !request.isFromSubAgent("be a helper") &&
           request.messages.find(monitorResult) != std::string::npos &&
           request.messages.find(agentResult) != std::string::npos;
  });
  ASSERT_TRUE(both) << "no request carried both results";

  // The sub-agent had the parent's tools less those that start agents or processes, and its
  // instructions after the (empty) parent prompt.
  const auto subAgent = server.waitFor(
      [](const RoutedRequest& request) { return request.isFromSubAgent("be a helper"); });
  ASSERT_TRUE(subAgent);
  EXPECT_EQ(subAgent->system, "\n\n---\n\nbe a helper\n");
  EXPECT_EQ(subAgent->messages, "work\n");
  for (const auto* name : {"bash", "Monitor", "TaskStatus", "TaskStop"}) {
    EXPECT_NE(std::find(subAgent->toolNames.begin(), subAgent->toolNames.end(), name),
              subAgent->toolNames.end())
        << name;
  }
  for (const auto* name : {"Agent", "ScheduleAgent", "ScheduleProcess"}) {
    EXPECT_EQ(std::find(subAgent->toolNames.begin(), subAgent->toolNames.end(), name),
              subAgent->toolNames.end())
        << name;
  }
  for (const auto& record : tasks.extension->taskManager()->processes()) {
    EXPECT_EQ(record.exitStatus->kind(), ExitStatus::Case::success) << record.summary;
  }
}

TEST(TaskHarnessAnthropic, TaskStopFromTheModelEndsASubAgentAndAMonitorPromptly) {
  RoutingMessagesServer* self = nullptr;
  RoutingMessagesServer server([&self](const RoutedRequest& request) {
    if (request.isFromSubAgent("hang here")) {
      // A model that never answers: only the abort of the sub-agent's turn ends its call.
      self->http().stall();
      return CannedReply{.status = 500, .body = "released"};
    }
    if (request.lastMessage.find("<task-mailbox>") != std::string::npos) {
      return messagesToolReply("Noted.", {});
    }
    if (request.lastMessage.find("Monitor started") != std::string::npos) {
      // The sub-agent is stopped while its model call is under way.
      (void)self->waitFor(
          [](const RoutedRequest& other) { return other.isFromSubAgent("hang here"); });
      return messagesToolReply(
          "Stopping both.",
          {ToolUse{"TaskStop",
                   Json{{"id", launchedTaskId(request.lastMessage, "Monitor started")}}},
           ToolUse{"TaskStop", Json{{"id", launchedTaskId(request.lastMessage,
                                                          "Agent running in background")}}}});
    }
    if (request.lastMessage.find("stopped.") != std::string::npos) {
      return messagesToolReply("Stopped both.", {});
    }
    return messagesToolReply("Starting.", {ToolUse{"Monitor", Json{{"command", "sleep 120"}}},
                                           ToolUse{"Agent", Json{{"prompt", "hang"},
                                                                 {"instructions", "hang here"},
                                                                 {"run_in_background", true}}}});
  });
  self = &server;
  TaskHarness tasks(server);
  auto& harness = tasks.open();
  (void)harness.prompt("start both");

  const auto records = tasks.extension->taskManager()->processes();
  ASSERT_EQ(records.size(), 2U);
  const auto stopped = server.waitFor([](const RoutedRequest& request) {
    return request.lastMessage.find("stopped.") != std::string::npos;
  });
  ASSERT_TRUE(stopped);
  // TaskStop answers "stopped." only once the task has really ended, within its grace.
  for (const auto& record : records) {
    EXPECT_NE(stopped->lastMessage.find("Task " + record.id + " stopped."), std::string::npos)
        << stopped->lastMessage;
  }
  for (const auto& record : tasks.extension->taskManager()->processes()) {
    EXPECT_EQ(record.exitStatus, ExitStatus::cancelled()) << record.summary;
  }
  // Both ends reach the model as mailbox items.
  const auto delivered = server.waitFor([&](const RoutedRequest& request) {
    return request.messages.find("<summary>sleep 120</summary>\n<status>cancelled</status>") !=
               std::string::npos &&
           request.messages.find("<summary>agent: hang</summary>\n<status>cancelled</status>") !=
               std::string::npos;
  });
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace brivel::agent
