/*
 * Plays a two-request tool conversation against a local server and judges it by the request bodies
 * that server recorded, not by what the provider reports. A pass streams the first canned reply,
 * takes the message of its last event through JSON text and back, puts it in the context with a
 * result for both calls, and streams again with the same options. A fatal assertion returns from
 * the whole test, so a failure in the OpenAI pass leaves the Codex pass unrun.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/provider/responses/responses_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Qualified, not imported: other provider tests share this file's unity batch.
namespace rt = responses_test;

// Reasoning survives a tool call: the items of one reply, kept in the stored session, go back
// in the next request before the calls they led to, for OpenAI and the Codex backend alike.
TEST(ResponsesReasoningReplay, ItemsGoBackInTheNextRequest) {
  // Both passes share this storage and the HTTP client, so it holds a key under either provider
  // name.
  const auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai", "k"}, {"openai-codex", "k"}});
  const auto http = std::make_shared<platform::CurlHttpClient>();
  for (const bool isCodex : {false, true}) {
    SCOPED_TRACE(isCodex ? "codex" : "openai");
    const std::string path = isCodex ? "/backend-api/codex/responses" : "/v1/responses";
    // The replies are played in order: the one with reasoning and calls answers the first request,
    // plain text the one that brings the results.
    rt::ResponsesServer server(
        {rt::CannedReply{.body = rt::readFixture("reasoning_between_calls.sse")},
         rt::CannedReply{.body = rt::readFixture("output_text.sse")}},
        path);
    std::shared_ptr<StreamProvider> provider;
    auto model = rt::testModel(server.baseUrl());
    if (isCodex) {
      // The server's address goes in through the constructor here, and the model's own base URL is
      // cleared below so that it names no other.
      provider = std::make_shared<CodexProvider>(auth, http, "", "brivel",
                                                 server.url("/backend-api/codex"));
      model.provider = "openai-codex";
      model.baseUrl.clear();
    } else {
      provider = std::make_shared<OpenAIResponsesProvider>(auth, http);
    }
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    options.reasoning = ReasoningLevel::high;
    Context context;
    context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
    const auto first = rt::collect(provider->stream(model, context, options));
    ASSERT_FALSE(first.error) << first.error->what();

    // The reply as the session stores it and reads it back.
    const auto stored = platform::dumpJson(platform::encode(first.events.back().partial()));
    // The message is rebuilt from text instead of reused, so a field that storage dropped would be
    // missing from the second request.
    context.messages.push_back(
        LLMMessage::assistant(platform::decode<AssistantMessage>(platform::parseJson(stored))));
    for (const auto* callId : {"call_1", "call_2"}) {
      ToolResultMessage result;
      result.toolCallId = callId;
      result.toolName = "bash";
      result.content = {ContentBlock::text("ok")};
      context.messages.push_back(LLMMessage::toolResult(result));
    }
    const auto second = rt::collect(provider->stream(model, context, options));
    ASSERT_FALSE(second.error) << second.error->what();

    const auto received = server.received();
    ASSERT_EQ(received.size(), 2U);
    const auto firstBody = platform::parseJson(received[0].body);
    // The replay rests on this entry: it asks for the encrypted content that items 1 and 3 hand
    // back below.
    EXPECT_EQ(firstBody.at("include"), Json::parse(R"(["reasoning.encrypted_content"])"));
    const auto input = platform::parseJson(received[1].body).at("input");
    // Item 0 is the user's "hi", 1 and 2 are rs_a and call_1, 3 and 4 are rs_b and call_2, and 5
    // and 6 are the two results.
    ASSERT_EQ(input.size(), 7U) << input.dump();
    EXPECT_EQ(input[1].dump(),
              R"({"encrypted_content":"gAAAAA-first==","id":"rs_a","summary":[{"text":)"
              R"("List first.","type":"summary_text"}],"type":"reasoning"})");
    EXPECT_EQ(input[2].at("call_id"), "call_1");
    // An item without summary text still carries the key, as an empty array.
    EXPECT_EQ(input[3].dump(), R"({"encrypted_content":"gAAAAA-second==","id":"rs_b","summary":[],)"
                               R"("type":"reasoning"})");
    EXPECT_EQ(input[4].at("call_id"), "call_2");
    EXPECT_EQ(input[5].at("type"), "function_call_output");
  }
}

}  // namespace
}  // namespace brivel::agent
