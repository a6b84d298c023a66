/*
 * Gives each of five providers a reply whose single event is an error quoting the credential, and
 * checks the error that ends the stream. The same key string is stored for the provider and built
 * into the reply body, each in its vendor's own error shape, so the quoted text matches what the
 * provider holds. The error must lack the key and must contain the redaction marker.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "agent/ai/context.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/ai/stream_provider.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/gemini/gemini_provider.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// A service may quote the credential it was sent in an error it reports mid-stream. Whatever the
// provider, the error the person reads, and the failure the session stores from it, shows it
// redacted. The Gemini providers used to pass it through.
TEST(ProviderErrorRedaction, AMidStreamErrorNeverShowsTheCredentialSent) {
  const std::string key = "sk-Secret-Credential-1234";
  // One key is filed under every provider name used below, so a single search at the end serves
  // all the cases.
  const auto auth =
      std::make_shared<provider_test::FakeAuthStorage>(std::map<std::string, std::string>{
          {"anthropic", key}, {"google", key}, {"openai", key}, {"openai-codex", key}});
  const std::string baseUrl = "http://127.0.0.1:9";
  using Http = std::shared_ptr<platform::HttpClient>;
  const struct {
    const char* name;
    // Each case builds its provider around a client that replays that case's body, so the client
    // has to be handed in later.
    std::function<std::shared_ptr<StreamProvider>(Http)> makeProvider;
    std::string api;
    std::string provider;
    std::string body;
  } cases[] = {
      {"Anthropic",
       [&](Http http) { return std::make_shared<AnthropicProvider>(auth, http, baseUrl); },
       "anthropic-messages", "anthropic",
       R"(data: {"type":"error","error":{"type":"invalid_request_error","message":"bad key )" +
           key + "\"}}\n\n"},
      {"Gemini API",
       [&](Http http) { return std::make_shared<GeminiProvider>(auth, http, baseUrl); },
       "google-generative-ai", "google",
       R"(data: {"error": {"code": 400, "message": "API key not valid: )" + key + "\"}}\n\n"},
      {"Gemini Code Assist",
       [&](Http http) {
         // The key also comes in through the session returned here, so redaction has to cover a
         // credential obtained that way.
         return std::make_shared<GoogleCcaProvider>(
             auth, http,
             [&key](AuthStorageProtocol&) {
               return GoogleCodeAssistSession{key, "p"};
             },
             baseUrl);
       },
       "google-cca", "google",
       R"(data: {"error": {"code": 401, "message": "token )" + key + " expired\"}}\n\n"},
      {"OpenAI Responses",
       [&](Http http) { return std::make_shared<OpenAIResponsesProvider>(auth, http); },
       "openai-responses", "openai",
       R"(data: {"type":"error","code":"invalid_api_key","message":"Incorrect key )" + key +
           "\"}\n\n"},
      {"Codex",
       [&](Http http) {
         return std::make_shared<CodexProvider>(auth, http, "", "brivel", baseUrl);
       },
       "openai-codex-responses", "openai-codex",
       R"(data: {"type":"error","code":"server_error","message":"token )" + key + "\"}\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto http = std::make_shared<provider_test::RecordingHttpClient>(c.body);
    Model model;
    model.id = "model-x";
    model.api = c.api;
    model.provider = c.provider;
    model.baseUrl = baseUrl;
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    Context context;
    context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
    const auto collected =
        provider_test::collect(c.makeProvider(http)->stream(model, context, options));

    // One recorded request shows that the error came from the reply and not from a failure before
    // sending.
    ASSERT_EQ(http->requests().size(), 1U);
    ASSERT_TRUE(collected.error.has_value());
    const std::string shown = collected.error->what();
    // Absence alone would also hold if the vendor's text had been thrown away. The marker shows
    // that the message came through with the key replaced.
    EXPECT_EQ(shown.find(key), std::string::npos) << shown;
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace brivel::agent
