/*
 * Runs the bash conversation over the Responses protocol twice, once through the OpenAI provider
 * and once through the Codex provider. Both tests build their core with the same helper, so
 * session id, cache retention and reasoning level are equal, and differences between the requests
 * come from the provider and the model. The first test checks the bodies in full, including how
 * one assistant message is spread over several input items in the second request. The second
 * concentrates on Codex's URL, its headers and the fields it must leave out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/provider/responses/responses_test_support.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/tools/bash_tool.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Names are qualified, not imported: this file shares a unity batch with other provider tests.
namespace rt = responses_test;

// Builds the core that both tests share. The session id "session-e2e" is expected back as
// prompt_cache_key, and CacheRetention::longTerm as a prompt_cache_retention of "24h" on the
// OpenAI route, while the Codex route must drop the latter. Changing either value here changes
// what both tests have to expect.
std::unique_ptr<AgentCore> makeResponsesCore(const Model& model,
                                             const std::shared_ptr<StreamRegistry>& registry) {
  auto core = std::make_unique<AgentCore>(
      AgentState{
          "You are a test agent.", model, ReasoningLevel::high, {std::make_shared<BashTool>()}},
      std::nullopt, ToolExecutionMode::parallel, QueueMode::oneAtATime, std::string("session-e2e"),
      std::nullopt, CacheRetention::longTerm, registry->makeStreamFn(), defaultConvertToLlm);
  // The bash tool is run during prompt(), so the environment is installed before the core is
  // handed out.
  core->setEnv(std::make_shared<PosixExecutionEnv>());
  return core;
}

// The model asks for bash, the command runs, its output goes back in the next request, and the
// model answers: the whole loop against a local server speaking the Responses protocol.
TEST(ResponsesAgentEndToEnd, BashToolCallRoundTripsThroughTheResponsesApi) {
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("e2e_bash_call.sse")},
                              rt::CannedReply{.body = rt::readFixture("e2e_answer.sse")}});
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai", "sk-e2e-key"}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(std::make_shared<OpenAIResponsesProvider>(
      auth, std::make_shared<platform::CurlHttpClient>()));

  Model model = rt::testModel(server.baseUrl());
  model.id = "gpt-e2e";
  // A header set on the model must reach the server on both requests, next to the provider's own.
  model.headers = std::map<std::string, std::string>{{"X-Test-Route", "direct"}};
  // Expected in the request body as "caching".
  model.promptCaching = "auto";
  auto core = makeResponsesCore(model, registry);

  core->prompt("Run the check.", {});

  const auto state = core->state();
  ASSERT_EQ(state.messages.size(), 4U);
  const auto* answer = state.messages[3].getIf<AssistantMessage>();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->stopReason, StopReason::stop);
  ASSERT_EQ(answer->content.size(), 1U);
  EXPECT_EQ(answer->content[0].getIf<AssistantContentBlock::Text>()->text,
            "The command printed e2e-42.");
  EXPECT_EQ(answer->usage.input, 400);
  EXPECT_EQ(answer->usage.cacheRead, 256);

  const auto received = server.received();
  ASSERT_EQ(received.size(), 2U);
  for (const auto& request : received) {
    EXPECT_EQ(request.path, "/v1/responses");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-e2e-key");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Test-Route"), "direct");
    const auto body = platform::parseJson(request.body);
    EXPECT_EQ(body.at("model"), "gpt-e2e");
    EXPECT_EQ(body.at("instructions"), "You are a test agent.");
    EXPECT_EQ(body.at("reasoning"), Json::parse(R"({"effort":"high","summary":"auto"})"));
    EXPECT_EQ(body.at("stream"), true);
    // With store off the service keeps no response to refer back to, so the client must replay the
    // reasoning itself. That is why the encrypted content is requested in "include" and sent back
    // in the second request.
    EXPECT_EQ(body.at("store"), false);
    EXPECT_EQ(body.at("include"), Json::parse(R"(["reasoning.encrypted_content"])"));
    EXPECT_EQ(body.at("prompt_cache_key"), "session-e2e");
    EXPECT_EQ(body.at("prompt_cache_retention"), "24h");
    EXPECT_EQ(body.at("caching"), "auto");
    EXPECT_EQ(body.at("tool_choice"), "auto");
    ASSERT_EQ(body.at("tools").size(), 1U);
    const auto& tool = body.at("tools")[0];
    EXPECT_EQ(tool.at("type"), "function");
    EXPECT_EQ(tool.at("name"), "bash");
    EXPECT_TRUE(tool.at("description").is_string());
    EXPECT_EQ(tool.at("parameters").at("type"), "object");
    EXPECT_TRUE(tool.at("parameters").at("properties").contains("command"));
    EXPECT_FALSE(tool.contains("strict"));
    // These settings must be missing, not sent as null. The streamed name tells which key broke
    // the rule, as the line number is the same for all five.
    for (const auto* absent :
         {"max_output_tokens", "temperature", "top_p", "text", "parallel_tool_calls"}) {
      EXPECT_FALSE(body.contains(absent)) << absent;
    }
  }

  const auto first = platform::parseJson(received[0].body).at("input");
  EXPECT_EQ(first, Json::parse(R"([{"type":"message","role":"user","content":[
      {"type":"input_text","text":"Run the check."}]}])"));

  const auto second = platform::parseJson(received[1].body).at("input");
  // Three messages become five items: the user message, then reasoning, text and function call
  // from the one assistant message, then the call's output.
  ASSERT_EQ(second.size(), 5U);
  EXPECT_EQ(second[0], first[0]);
  // The first reply's reasoning goes back with its encrypted content, ahead of its text.
  EXPECT_EQ(second[1].at("type"), "reasoning");
  EXPECT_EQ(second[1].at("encrypted_content"), "ENC");
  // The test does not choose this id, so it is read from the state and used to build the expected
  // item: a messageId of "abc" would have to appear as "msg_abc". The reference stays valid
  // because state lives to the end of the test.
  const auto& replied = state.messages[1].getIf<AssistantMessage>()->messageId;
  EXPECT_EQ(second[2], Json::parse(R"({"id":"msg_)" + replied + R"(","role":"assistant",)" +
                                   R"("type":"message","content":[{"type":"output_text",)" +
                                   R"("text":"Running it.","annotations":[]}]})"));
  // The arguments are a string that itself holds JSON, not a nested object, hence the second layer
  // of escaped quotes.
  EXPECT_EQ(second[3],
            Json::parse(R"({"type":"function_call","call_id":"call_e2e",)"
                        R"("name":"bash","arguments":"{\"command\":\"echo e2e-$((6*7))\"}"})"));
  EXPECT_EQ(second[4].at("type"), "function_call_output");
  // Equal to the call_id of the function call before it, which is what links the output to its
  // call.
  EXPECT_EQ(second[4].at("call_id"), "call_e2e");
  // Only a shell that evaluated $((6*7)) can have produced this text.
  EXPECT_NE(second[4].at("output").get<std::string>().find("e2e-42"), std::string::npos);
  EXPECT_FALSE(second[4].contains("id"));
}

// The same loop through the Codex backend: its URL, headers and body rules on both requests.
TEST(ResponsesAgentEndToEnd, CodexProviderRunsTheLoopAgainstTheBackend) {
  // The server gets the full path, while the provider below is given only "/backend-api/codex";
  // the provider has to add "/responses" itself.
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("e2e_bash_call.sse")},
                              rt::CannedReply{.body = rt::readFixture("e2e_answer.sse")}},
                             "/backend-api/codex/responses");
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai-codex", "codex-token"}});
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(
      std::make_shared<CodexProvider>(auth, std::make_shared<platform::CurlHttpClient>(),
                                      "acct-e2e", "brivel", server.url("/backend-api/codex")));

  // No base URL on the model: on this route the address comes from the provider's constructor.
  Model model = rt::testModel("");
  // The "openai/" prefix must not reach the wire; the body is expected to say "gpt-e2e".
  model.id = "openai/gpt-e2e";
  // The api selects the provider in the registry. The provider name set next to it equals the key
  // under which the token is stored, and it is expected again on the final message.
  model.api = "openai-codex-responses";
  model.provider = "openai-codex";
  // Set so that the missing "caching" key below shows that Codex drops the value, not that there
  // was none to send.
  model.promptCaching = "auto";
  auto core = makeResponsesCore(model, registry);
  core->prompt("Run the check.", {});

  const auto state = core->state();
  ASSERT_EQ(state.messages.size(), 4U);
  EXPECT_EQ(state.messages[3].getIf<AssistantMessage>()->provider, "openai-codex");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2U);
  for (const auto& request : received) {
    EXPECT_EQ(request.path, "/backend-api/codex/responses");
    EXPECT_EQ(request.header("Authorization"), "Bearer codex-token");
    EXPECT_EQ(request.header("originator"), "brivel");
    EXPECT_EQ(request.header("OpenAI-Beta"), "responses=experimental");
    // Counted as well as compared, because a header sent twice could still give the right value
    // when looked up.
    EXPECT_EQ(request.headerCount("chatgpt-account-id"), 1U);
    EXPECT_EQ(request.header("chatgpt-account-id"), "acct-e2e");
    const auto body = platform::parseJson(request.body);
    EXPECT_EQ(body.at("model"), "gpt-e2e");
    EXPECT_EQ(body.at("prompt_cache_key"), "session-e2e");
    // The helper asked for long-term retention, yet this backend must not be sent the field; the
    // cache key, by contrast, stays.
    EXPECT_FALSE(body.contains("prompt_cache_retention"));
    EXPECT_FALSE(body.contains("caching"));
    EXPECT_FALSE(body.contains("max_output_tokens"));
  }
  // The conversation is replayed in the same five items as on the OpenAI route.
  EXPECT_EQ(platform::parseJson(received[1].body).at("input").size(), 5U);
}

}  // namespace
}  // namespace brivel::agent
