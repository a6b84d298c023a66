/*
 * Sends the same bash conversation through two Gemini services, the public generative API and Code
 * Assist, which differ in URL, credentials and body envelope. A table row describes each route;
 * the helper runs the loop, checks what is particular to that route and strips the envelope. The
 * test can then hold both routes to a single set of expectations on the inner Gemini request.
 * Every route gets its own server, so the recorded requests of one never mix with those of the
 * other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/provider/gemini/gemini_provider.hpp"
#include "agent/provider/gemini/gemini_test_support.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/tools/bash_tool.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// One row of the route table. The api value does double duty: it goes into the model, where it
// selects the provider, and it selects the branch of wire checks in runBashRoundTrip.
struct GeminiRoute {
  std::string api;
  // Put in front of the fixture names: "cca_" leads to "cca_e2e_bash_call.sse", an empty prefix to
  // "e2e_bash_call.sse".
  std::string fixturePrefix;
  // The part of the URL that the model's base URL already contains. It is empty for Code Assist,
  // whose target starts with /v1internal directly at the root.
  std::string basePath;
};

// Runs one prompt through the loop: the model asks for bash, the command runs, its output goes
// back in the next request, and the model answers. Gives the two request bodies as the service
// received them (the Gemini request itself, unwrapped from Code Assist's envelope).
std::vector<Json> runBashRoundTrip(const GeminiRoute& route, gemini_test::GeminiServer& server) {
  auto auth = std::make_shared<gemini_test::FakeAuthStorage>(
      std::map<std::string, std::string>{{"google", "g-e2e-key"}});
  auto http = std::make_shared<platform::CurlHttpClient>();
  auto registry = std::make_shared<StreamRegistry>();
  // Both providers are registered on either route, so the model's api alone decides which one
  // serves it, and a wrong choice would show up in the target and the headers.
  registry->registerProvider(std::make_shared<GeminiProvider>(auth, http));
  // This provider gets its credentials from a session callback. The fixed token and project
  // returned here reappear in the authorization header and in the envelope.
  registry->registerProvider(
      std::make_shared<GoogleCcaProvider>(auth, http, [](AuthStorageProtocol&) {
        return GoogleCodeAssistSession{"cca-e2e-token", "e2e-project"};
      }));

  Model model = gemini_test::testModel(server.baseUrl(route.basePath), route.api);
  // With ReasoningLevel::medium below, this gives the thinking budget of 8192 that the test
  // expects in generationConfig.
  model.reasoning = true;
  AgentCore core{
      AgentState{
          "You are a test agent.", model, ReasoningLevel::medium, {std::make_shared<BashTool>()}},
      std::nullopt,
      ToolExecutionMode::parallel,
      QueueMode::oneAtATime,
      std::nullopt,
      std::nullopt,
      std::nullopt,
      registry->makeStreamFn(),
      defaultConvertToLlm};
  core.setEnv(std::make_shared<PosixExecutionEnv>());
  core.prompt("Run the check.", {});

  const auto state = core.state();
  // Non-fatal checks with explicit guards, because the ASSERT macros return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_EQ(state.messages.size(), 4U);
  if (state.messages.size() == 4U) {
    const auto* answer = state.messages[3].getIf<AssistantMessage>();
    EXPECT_NE(answer, nullptr);
    if (answer != nullptr) {
      EXPECT_EQ(answer->stopReason, StopReason::stop);
      EXPECT_EQ(answer->content.at(0).getIf<AssistantContentBlock::Text>()->text,
                "The command printed e2e-42.");
    }
  }

  std::vector<Json> bodies;
  for (const auto& request : server.received()) {
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("content-type"), "application/json");
    auto body = platform::parseJson(request.body);
    // Code Assist wraps the Gemini request in an outer object, so only the inner "request" is
    // kept; the public API's body is already in that form.
    if (route.api == "google-cca") {
      EXPECT_EQ(request.target, "/v1internal:streamGenerateContent?alt=sse");
      EXPECT_EQ(request.header("authorization"), "Bearer cca-e2e-token");
      // Exactly four keys: project, model, user_prompt_id and request. An extra field in the
      // envelope fails here.
      EXPECT_EQ(body.size(), 4U);
      EXPECT_EQ(body.at("project"), "e2e-project");
      EXPECT_EQ(body.at("model"), "gemini-test");
      // The test supplies no such id and so cannot know its value; only the length is checked.
      EXPECT_EQ(body.at("user_prompt_id").get<std::string>().size(), 36U);
      bodies.push_back(body.at("request"));
    } else {
      EXPECT_EQ(request.target, "/v1beta/models/gemini-test:streamGenerateContent?alt=sse");
      // On this route the stored key goes in its own header, and no bearer token may accompany it.
      EXPECT_EQ(request.header("x-goog-api-key"), "g-e2e-key");
      EXPECT_TRUE(request.header("authorization").empty());
      bodies.push_back(body);
    }
  }
  return bodies;
}

TEST(GeminiAgentEndToEnd, BashToolCallRoundTripsThroughBothGeminiServices) {
  const GeminiRoute routes[] = {{"google-generative-ai", "", "/v1beta"},
                                {"google-cca", "cca_", ""}};
  for (const auto& route : routes) {
    // Adds the route to each failure message, including those raised inside the helper, which
    // would otherwise look the same for both.
    SCOPED_TRACE(route.api);
    gemini_test::GeminiServer server(
        {gemini_test::CannedReply{
             .body = gemini_test::readFixture(route.fixturePrefix + "e2e_bash_call.sse")},
         gemini_test::CannedReply{
             .body = gemini_test::readFixture(route.fixturePrefix + "e2e_answer.sse")}});
    const auto bodies = runBashRoundTrip(route, server);
    // Guards bodies[0] and bodies[1] below. A fatal failure leaves the whole test, so the routes
    // after it are not run.
    ASSERT_EQ(bodies.size(), 2U);
    for (const auto& body : bodies) {
      EXPECT_EQ(body.at("systemInstruction"),
                Json::parse(R"({"parts":[{"text":"You are a test agent."}]})"));
      EXPECT_EQ(
          body.at("generationConfig"),
          Json::parse(R"({"thinkingConfig":{"thinkingBudget":8192,"includeThoughts":true}})"));
      ASSERT_EQ(body.at("tools").size(), 1U);
      const auto& declarations = body.at("tools")[0].at("functionDeclarations");
      ASSERT_EQ(declarations.size(), 1U);
      EXPECT_EQ(declarations[0].at("name"), "bash");
      EXPECT_FALSE(declarations[0].at("description").get<std::string>().empty());
      EXPECT_EQ(declarations[0].at("parameters").at("type"), "object");
      EXPECT_TRUE(declarations[0].at("parameters").at("properties").contains("command"));
      EXPECT_EQ(body.at("toolConfig"), Json::parse(R"({"functionCallingConfig":{"mode":"AUTO"}})"));
    }
    EXPECT_EQ(bodies[0].at("contents"),
              Json::parse(R"([{"role":"user","parts":[{"text":"Run the check."}]}])"));

    // User prompt, model turn and tool result; the system prompt is not among them, as it travels
    // in systemInstruction.
    const auto& contents = bodies[1].at("contents");
    ASSERT_EQ(contents.size(), 3U);
    EXPECT_EQ(contents[0], Json::parse(R"({"role":"user","parts":[{"text":"Run the check."}]})"));
    // The thought and the call go back, the call with its signature, as thinking models need.
    EXPECT_EQ(contents[1], Json::parse(R"json({"role":"model","parts":[
        {"text":"Use bash.","thought":true},
        {"text":"Running it."},
        {"functionCall":{"name":"bash","args":{"command":"echo e2e-$((6*7))"}},
         "thoughtSignature":"RTJFLVNJRw=="}]})json"));
    ASSERT_EQ(contents[2].at("role"), "user");
    ASSERT_EQ(contents[2].at("parts").size(), 1U);
    const auto& response = contents[2].at("parts")[0].at("functionResponse");
    // The response is tied to its call by the function's name.
    EXPECT_EQ(response.at("name"), "bash");
    // "output" is the only key, so a successful run carries no error entry beside it.
    ASSERT_EQ(response.at("response").size(), 1U);
    // The shell has to work out 6*7 for this text to exist; the call's own arguments contain only
    // the unevaluated expression.
    EXPECT_NE(response.at("response").at("output").get<std::string>().find("e2e-42"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace brivel::agent
