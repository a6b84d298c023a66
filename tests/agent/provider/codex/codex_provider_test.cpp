/*
 * Checks what CodexProvider puts on the wire: address, headers, model ID and body fields, and that
 * a missing login stops it before any request. Most tests send through the curl client to a local
 * server that replays a recorded event stream, then inspect what the server received. One uses a
 * recording client instead, to see the request before HTTP handling can drop an empty header. The
 * fake auth storage supplies the bearer token.
 */
#include "agent/provider/codex/codex_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/responses/responses_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Qualified, not imported: other provider tests share this file's unity batch.
namespace rt = responses_test;

// Claims that the server reports the cost, which the provider must ignore. The prices are per
// million tokens: 10 tokens at 1.0 and 5 at 2.0 come to 20 / 1e6 = 0.00002.
Model codexModel(std::string id, std::string baseUrl) {
  Model model;
  model.id = std::move(id);
  model.api = "openai-codex-responses";
  model.provider = "openai-codex";
  model.baseUrl = std::move(baseUrl);
  model.reasoning = true;
  model.costReportedByServer = true;
  model.cost = Model::Cost{1.0, 2.0, 0.0, 0.0};
  return model;
}

// The Codex backend gets its headers, the stripped model id and no output limit; the
// account header is the provider's whatever the model says.
TEST(CodexProvider, SendsTheBackendHeadersAndTheStrippedModel) {
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("output_text.sse")}},
                             "/backend-api/codex/responses");
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai-codex", "codex-access-token"}});
  CodexProvider provider(auth, std::make_shared<platform::CurlHttpClient>(), "", "brivel",
                         server.url("/backend-api/codex"));
  EXPECT_EQ(provider.api(), "openai-codex-responses");
  EXPECT_EQ(provider.providerId(), "openai-codex");

  auto model = codexModel("openai/gpt-x", "");
  // The two headers are treated differently: the model's OpenAI-Beta value reaches the server,
  // while its account ID must not.
  model.headers = std::map<std::string, std::string>{{"OpenAI-Beta", "responses=v2"},
                                                     {"ChatGPT-Account-Id", "someone-else"}};
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  // Set so that its absence from the body means something; the long cache retention below is
  // likewise left out of the request.
  options.maxTokens = 500;
  options.sessionId = "session-9";
  options.cacheRetention = CacheRetention::longTerm;
  options.reasoning = ReasoningLevel::medium;
  const auto collected = rt::collect(provider.stream(model, Context{}, options));
  // Stops the test here on an error, before the last event is read.
  ASSERT_FALSE(collected.error) << collected.error->what();
  const auto& message = collected.events.back().partial();
  // The finished message carries the shared Responses API name, not the provider's own
  // openai-codex-responses.
  EXPECT_EQ(message.api, "openai-responses");
  EXPECT_EQ(message.provider, "openai-codex");
  EXPECT_EQ(message.model, "gpt-x");
  // Always priced locally, even when the model's route says it reports the cost.
  EXPECT_DOUBLE_EQ(message.usage.cost.total, (10 * 1.0 + 5 * 2.0) / 1e6);

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1U);
  const auto& request = received[0];
  EXPECT_EQ(request.path, "/backend-api/codex/responses");
  EXPECT_EQ(request.header("Authorization"), "Bearer codex-access-token");
  EXPECT_EQ(request.header("originator"), "brivel");
  EXPECT_EQ(request.header("OpenAI-Beta"), "responses=v2");
  // The test server drops a header without a value; the empty account header is checked on
  // the wire request below.
  EXPECT_EQ(request.headerCount("chatgpt-account-id"), 0U);
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  const auto body = platform::parseJson(request.body);
  EXPECT_EQ(body.at("model"), "gpt-x");
  EXPECT_FALSE(body.contains("max_output_tokens"));
  EXPECT_FALSE(body.contains("caching"));
  EXPECT_FALSE(body.contains("prompt_cache_retention"));
  // The session ID is what becomes the prompt cache key.
  EXPECT_EQ(body.at("prompt_cache_key"), "session-9");
  EXPECT_EQ(body.at("include"), Json::parse(R"(["reasoning.encrypted_content"])"));
  EXPECT_EQ(body.at("store"), false);
}

TEST(CodexProvider, SendsAnEmptyAccountHeaderAndTheDefaultBaseUrl) {
  auto http =
      std::make_shared<provider_test::RecordingHttpClient>(rt::readFixture("output_text.sse"));
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai-codex", "t"}});
  // Neither the provider nor the model gives a base URL here, so the built-in one has to appear in
  // the request.
  CodexProvider provider(auth, http, "", "brivel");
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  const auto collected = rt::collect(provider.stream(codexModel("gpt-x", ""), Context{}, options));
  ASSERT_FALSE(collected.error) << collected.error->what();
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].url, "https://chatgpt.com/backend-api/codex/responses");
  const auto& headers = requests[0].headers;
  const auto account = std::find_if(headers.begin(), headers.end(), [](const auto& header) {
    return header.name == "chatgpt-account-id";
  });
  // Must stop the test if the header is missing, because the next line dereferences the iterator.
  ASSERT_NE(account, headers.end());
  EXPECT_EQ(account->value, "");
}

TEST(CodexProvider, ModelIdsAndBaseUrls) {
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("output_text.sse")}},
                             "/own/responses");
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai-codex", "t"}});
  // The provider's own base URL uses the reserved .invalid domain, which cannot resolve, so a
  // request that reaches the server proves that the model's base URL wins.
  CodexProvider provider(auth, std::make_shared<platform::CurlHttpClient>(), "acct-1", "brivel",
                         "https://unused.invalid/backend-api/codex");
  // Only a lower-case "openai/" prefix is removed: "OpenAI/gpt-5.5" is sent unchanged, and
  // "openai/" alone leaves an empty model ID.
  const struct {
    std::string id;
    std::string sent;
  } cases[] = {{"gpt-5.5", "gpt-5.5"}, {"OpenAI/gpt-5.5", "OpenAI/gpt-5.5"}, {"openai/", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    // The base URL ends in a slash, yet the request has to arrive at /own/responses without a
    // doubled one.
    const auto collected =
        rt::collect(provider.stream(codexModel(c.id, server.url("/own/")), Context{}, options));
    ASSERT_FALSE(collected.error) << collected.error->what();
    // The server keeps the requests of earlier rows too, so the latest is taken from the end.
    const auto request = server.received().back();
    EXPECT_EQ(platform::parseJson(request.body).at("model"), c.sent);
    EXPECT_EQ(request.header("chatgpt-account-id"), "acct-1");
  }
}

TEST(CodexProvider, MissingLoginThrowsBeforeAnyRequest) {
  rt::ResponsesServer server({rt::CannedReply{.body = rt::readFixture("output_text.sse")}});
  auto auth = std::make_shared<rt::FakeAuthStorage>();
  CodexProvider provider(auth, std::make_shared<platform::CurlHttpClient>(), "", "brivel",
                         server.baseUrl());
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  // A key given in the options does not stand in for the missing login.
  options.apiKey = "not-used";
  try {
    (void)provider.stream(codexModel("gpt-x", ""), Context{}, options);
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    // The error comes from stream() itself, before there is a stream to collect from.
    EXPECT_STREQ(error.what(), "Authentication required");
  }
  // Counts at the HTTP server, so a request to any path would show up.
  EXPECT_EQ(server.http().requestCount(), 0);
}

}  // namespace
}  // namespace brivel::agent
