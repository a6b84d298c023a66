#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "agent/ai/context.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/gemini/gemini_provider.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// A streamed reply may run for many minutes: every provider family ends one only after a
// silence (a minute for Anthropic, whose stream carries the model's work as it is made; five
// minutes for the others), never after a fixed total that would cut a long reply (and the retry
// of it) at the same point.
TEST(ProviderStreamTimeLimits, OnlySilenceEndsAStreamedReply) {
  const auto auth =
      std::make_shared<provider_test::FakeAuthStorage>(std::map<std::string, std::string>{
          {"anthropic", "k"}, {"openai", "k"}, {"openai-codex", "k"}, {"google", "k"}});
  const auto http = std::make_shared<provider_test::RecordingHttpClient>("");
  const auto model = [](std::string api, std::string provider) {
    Model made;
    made.id = "m";
    made.api = std::move(api);
    made.provider = std::move(provider);
    made.baseUrl = "https://example.com";
    return made;
  };
  const struct {
    std::string name;
    std::shared_ptr<StreamProvider> provider;
    Model model;
    std::chrono::seconds silence;
  } cases[] = {
      {"anthropic", std::make_shared<AnthropicProvider>(auth, http),
       model("anthropic-messages", "anthropic"), std::chrono::seconds(60)},
      {"responses", std::make_shared<OpenAIResponsesProvider>(auth, http),
       model("openai-responses", "openai"), std::chrono::seconds(300)},
      {"codex", std::make_shared<CodexProvider>(auth, http, "account", "brivel"),
       model("openai-codex-responses", "openai-codex"), std::chrono::seconds(300)},
      {"gemini", std::make_shared<GeminiProvider>(auth, http),
       model("google-generative-ai", "google"), std::chrono::seconds(300)},
      {"code assist",
       std::make_shared<GoogleCcaProvider>(auth, http,
                                           [](AuthStorageProtocol&) {
                                             return GoogleCodeAssistSession{"t", "p"};
                                           }),
       model("google-cca", "google"), std::chrono::seconds(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    (void)provider_test::collect(c.provider->stream(c.model, Context{}, options));
  }
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t index = 0; index < requests.size(); ++index) {
    SCOPED_TRACE(cases[index].name);
    EXPECT_EQ(requests[index].timeouts.idle, cases[index].silence);
    EXPECT_FALSE(requests[index].timeouts.total.has_value());
  }
}

}  // namespace
}  // namespace brivel::agent
