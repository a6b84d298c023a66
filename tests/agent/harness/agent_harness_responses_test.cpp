/*
 * Runs one prompt through the harness, the stream registry, the provider and a real curl client to
 * a test server that replies with canned event streams, then compares what the server recorded
 * with what the harness holds. The prompt call returns only with the final answer, so the recorded
 * requests are read after it without waiting. Checks that hold for both requests sit in a loop;
 * the input lists, which differ, are compared afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/provider/responses/responses_test_support.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/tools/bash_tool.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Names are qualified, not imported: this file shares a unity batch with other provider tests.
namespace rt = responses_test;

// A harness turn over the Responses protocol: the model asks for bash, the command runs, and
// its output goes back in the next request. Both requests are checked field by field.
TEST(AgentHarnessResponses, BashTurnSendsWhatTheHarnessHoldsOverTheResponsesApi) {
  // Order matters: the first request must get the stream holding the tool call, the second the
  // closing answer.
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("e2e_bash_call.sse")},
                              rt::CannedReply{.body = rt::readFixture("e2e_answer.sse")}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(std::make_shared<OpenAIResponsesProvider>(
      std::make_shared<rt::FakeAuthStorage>(
          std::map<std::string, std::string>{{"openai", "sk-harness-key"}}),
      std::make_shared<platform::CurlHttpClient>()));
  harness_testing::HarnessFixture fixture;
  // Set before open(), which builds the harness from these options. The lambda captures by
  // reference, so the server and registry are declared ahead of the fixture and outlive it.
  fixture.configure = [&](AgentHarnessOptions& options) {
    options.model = rt::testModel(server.baseUrl());
    options.model.id = "gpt-e2e";
    options.model.headers = std::map<std::string, std::string>{{"X-Test-Route", "direct"}};
    options.model.promptCaching = "auto";
    options.reasoningLevel = ReasoningLevel::high;
    options.streamFn = registry->makeStreamFn();
    options.tools = {std::make_shared<BashTool>()};
    options.systemPromptProvider = [](const SystemPromptContext&) {
      return std::string("You are a harness test agent.");
    };
  };
  auto& harness = fixture.open();

  const auto answer = harness->prompt("Run the check.");
  ASSERT_EQ(answer.content.size(), 1U);
  EXPECT_EQ(answer.content[0].getIf<AssistantContentBlock::Text>()->text,
            "The command printed e2e-42.");
  const auto messages = harness->messages();
  // The prompt, the reply that calls bash, the tool result and the final answer; index 1 is used
  // below to find the first reply's id.
  ASSERT_EQ(messages.size(), 4U);

  const auto received = server.received();
  ASSERT_EQ(received.size(), 2U);
  for (const auto& request : received) {
    SCOPED_TRACE(request.body);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/responses");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-harness-key");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Test-Route"), "direct");
    const auto body = platform::parseJson(request.body);
    // Sorted names compared as a whole list make an unexpected extra field fail as well as a
    // missing one, whatever order they were sent in.
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    // The harness gives its core no session id, so there is no prompt cache key (nor a
    // retention, which goes with it).
    EXPECT_EQ(keys,
              (std::vector<std::string>{"caching", "include", "input", "instructions", "model",
                                        "reasoning", "store", "stream", "tool_choice", "tools"}));
    EXPECT_EQ(body.at("model"), "gpt-e2e");
    EXPECT_EQ(body.at("instructions"), "You are a harness test agent.");
    EXPECT_EQ(body.at("reasoning"), Json::parse(R"({"effort":"high","summary":"auto"})"));
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("store"), false);
    // With store false the service keeps no reasoning between requests, so its encrypted form is
    // asked for here and sent back by the second request.
    EXPECT_EQ(body.at("include"), Json::parse(R"(["reasoning.encrypted_content"])"));
    EXPECT_EQ(body.at("caching"), "auto");
    EXPECT_EQ(body.at("tool_choice"), "auto");
    ASSERT_EQ(body.at("tools").size(), 1U);
    const auto& tool = body.at("tools")[0];
    EXPECT_EQ(tool.at("type"), "function");
    EXPECT_EQ(tool.at("name"), "bash");
    EXPECT_EQ(tool.at("description"), BashTool().description());
    // Compared without member order, which a schema does not fix.
    EXPECT_EQ(nlohmann::json::parse(tool.at("parameters").dump()),
              nlohmann::json::parse(Json(BashTool().parameters()).dump()));
  }

  const auto first = platform::parseJson(received[0].body).at("input");
  EXPECT_EQ(first, Json::parse(R"([{"type":"message","role":"user","content":[
      {"type":"input_text","text":"Run the check."}]}])"));
  const auto second = platform::parseJson(received[1].body).at("input");
  // Three messages become five items: the prompt, then the first reply split into reasoning, text
  // and function call, then the tool result. The final answer is absent because it is the reply to
  // this request.
  ASSERT_EQ(second.size(), 5U);
  EXPECT_EQ(second[0], first[0]);
  // The first reply's reasoning goes back with its encrypted content, ahead of its text.
  EXPECT_EQ(second[1].at("type"), "reasoning");
  EXPECT_EQ(second[1].at("id"), "rs_e2e");
  EXPECT_EQ(second[1].at("encrypted_content"), "ENC");
  // The expected item id is the harness's own message id behind "msg_", so an id of "x" must be
  // sent as "msg_x".
  const auto& replied = messages[1].getIf<AssistantMessage>()->messageId;
  EXPECT_EQ(second[2], Json::parse(R"({"id":"msg_)" + replied + R"(","role":"assistant",)" +
                                   R"("type":"message","content":[{"type":"output_text",)" +
                                   R"("text":"Running it.","annotations":[]}]})"));
  // The arguments are JSON text inside a string, so they are compared character by character,
  // spacing included.
  EXPECT_EQ(second[3],
            Json::parse(R"({"type":"function_call","call_id":"call_e2e",)"
                        R"("name":"bash","arguments":"{\"command\":\"echo e2e-$((6*7))\"}"})"));
  EXPECT_EQ(second[4].at("type"), "function_call_output");
  EXPECT_EQ(second[4].at("call_id"), "call_e2e");
  // The shell expands $((6*7)) to 42, so this text shows that the command ran and was not merely
  // echoed back; echo's trailing newline is kept.
  EXPECT_EQ(second[4].at("output"), "e2e-42\n");
}

}  // namespace
}  // namespace brivel::agent
