/*
 * Drives the complete agent loop against a local HTTP server: an AgentCore with the bash tool and
 * a POSIX environment sends its requests through the curl client, and the server answers with
 * canned event streams. A run is judged from both ends, first by the messages left in the core's
 * state, then by the requests the server recorded. The server has to exist before the model,
 * because its base URL goes into the model. State and requests are read after prompt() returns, so
 * the loop is expected to have finished by then.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/tools/bash_tool.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using anthropic_test::CannedReply;
using anthropic_test::FakeAuthStorage;
using anthropic_test::MessagesServer;
using anthropic_test::readFixture;

// The model asks for bash, the command runs, its output goes back in the next request, and the
// model answers: the whole loop against a local server speaking the Messages protocol.
TEST(AnthropicAgentEndToEnd, BashToolCallRoundTripsThroughTheMessagesApi) {
  // One reply for each model turn, in order: the first asks for bash, the second closes the
  // conversation.
  MessagesServer server({CannedReply{.body = readFixture("e2e_bash_call.sse")},
                         CannedReply{.body = readFixture("e2e_answer.sse")}});
  auto auth = std::make_shared<FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-e2e-key"}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(
      std::make_shared<AnthropicProvider>(auth, std::make_shared<platform::CurlHttpClient>()));

  Model model = anthropic_test::testModel(server.baseUrl());
  // The id is deliberately not in wire form. The requests must carry "claude-test-4-5", so the
  // "anthropic/" prefix is dropped and the dot in 4.5 becomes a hyphen.
  model.id = "anthropic/claude-test-4.5";
  // Together with ReasoningLevel::high below, this is what the adaptive thinking and the "high"
  // effort in the request bodies stand for.
  model.reasoning = true;
  AgentCore core{
      AgentState{
          "You are a test agent.", model, ReasoningLevel::high, {std::make_shared<BashTool>()}},
      std::nullopt,
      ToolExecutionMode::parallel,
      QueueMode::oneAtATime,
      std::nullopt,
      std::nullopt,
      std::nullopt,
      registry->makeStreamFn(),
      defaultConvertToLlm};
  // Set before prompt(), since the first reply already makes the loop run a command.
  core.setEnv(std::make_shared<PosixExecutionEnv>());

  core.prompt("Run the check.", {});

  // The conversation: prompt, tool call, its result, the answer.
  const auto state = core.state();
  // A fatal check, so that messages[3] is not read from a shorter list.
  ASSERT_EQ(state.messages.size(), 4U);
  const auto* answer = state.messages[3].getIf<AssistantMessage>();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->stopReason, StopReason::stop);
  ASSERT_EQ(answer->content.size(), 1U);
  EXPECT_EQ(answer->content[0].getIf<AssistantContentBlock::Text>()->text,
            "The command printed e2e-42.");

  const auto received = server.received();
  // One request for each model turn. A third would mean that the loop went on after the answer's
  // stop.
  ASSERT_EQ(received.size(), 2U);
  for (const auto& request : received) {
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "sk-e2e-key");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const auto body = platform::parseJson(request.body);
    EXPECT_EQ(body.at("model"), "claude-test-4-5");
    EXPECT_EQ(body.at("max_tokens"), 64000);
    EXPECT_EQ(body.at("system"), "You are a test agent.");
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("thinking"), Json::parse(R"({"type":"adaptive"})"));
    EXPECT_EQ(body.at("output_config"), Json::parse(R"({"effort":"high"})"));
    EXPECT_EQ(body.at("temperature"), 1.0);
    ASSERT_EQ(body.at("tools").size(), 1U);
    EXPECT_EQ(body.at("tools")[0].at("name"), "bash");
    EXPECT_EQ(body.at("tools")[0].at("input_schema").at("type"), "object");
    EXPECT_TRUE(body.at("tools")[0].at("input_schema").at("properties").contains("command"));
    EXPECT_EQ(body.at("tool_choice"), Json::parse(R"({"type":"auto"})"));
    // An unset option must be missing altogether; a key sent with null would still count as
    // contained and fail here.
    EXPECT_FALSE(body.contains("top_p"));
    EXPECT_FALSE(body.contains("stop_sequences"));
  }

  // The system prompt travels in its own field, so the first request's messages hold the user turn
  // alone, with the cache mark on its last block.
  const auto first = platform::parseJson(received[0].body).at("messages");
  EXPECT_EQ(first, Json::parse(R"([{"role":"user","content":[
      {"type":"text","text":"Run the check.","cache_control":{"type":"ephemeral"}}]}])"));

  const auto second = platform::parseJson(received[1].body).at("messages");
  // Prompt, assistant turn and tool result. The cache mark has moved along: the prompt block no
  // longer has it, and the tool result, now the last block, does.
  ASSERT_EQ(second.size(), 3U);
  EXPECT_EQ(second[0], Json::parse(R"({"role":"user","content":[
      {"type":"text","text":"Run the check."}]})"));
  // The thinking goes back with its signature, as the service requires.
  EXPECT_EQ(second[1], Json::parse(R"json({"role":"assistant","content":[
      {"type":"thinking","thinking":"Use bash.","signature":"SIG-1"},
      {"type":"text","text":"Running it."},
      {"type":"tool_use","id":"toolu_e2e","name":"bash","input":{"command":"echo e2e-$((6*7))"}}]})json"));
  ASSERT_EQ(second[2].at("role"), "user");
  ASSERT_EQ(second[2].at("content").size(), 1U);
  const auto& result = second[2].at("content")[0];
  EXPECT_EQ(result.at("type"), "tool_result");
  // The same id as in the tool_use block above, which is how the result is matched to its call.
  EXPECT_EQ(result.at("tool_use_id"), "toolu_e2e");
  // The command is echo e2e-$((6*7)), so "e2e-42" appears nowhere in the command's text and shows
  // that a shell worked out 6*7. A search, not an equality, leaves room for other text around the
  // output.
  EXPECT_NE(result.at("content").get<std::string>().find("e2e-42"), std::string::npos);
  // The command succeeded, and success is expressed by leaving the key out, not by sending false.
  EXPECT_FALSE(result.contains("is_error"));
  EXPECT_EQ(result.at("cache_control"), Json::parse(R"({"type":"ephemeral"})"));
}

}  // namespace
}  // namespace brivel::agent
