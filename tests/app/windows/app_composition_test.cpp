#include "app/windows/app_composition.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/windows/window_session.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

/// The app's services over a scratch home and a keychain in memory, with an Anthropic key and
/// the Anthropic route reaching the fixture's local Messages server.
struct Composed {
  SessionFixture fixture{{messagesReply("Composed reply.")}};
  std::unique_ptr<AppComposition> app = std::make_unique<AppComposition>(AppComposition::Options{
      .home = fixture.scratch.path() / "home",
      .preferencesFile = fixture.scratch.path() / "preferences.json",
      .keychain = std::make_shared<platform::InMemoryKeychain>(),
      .http = std::make_shared<platform::CurlHttpClient>(),
      .main = fixture.main.executor(),
      .hostedOrigin = "http://127.0.0.1:1",
      .routes = fixture.models().routes});

  Composed() {
    app->bootstrap();
    bool stored = false;
    app->apiKeys()->setKey(runtime::APIKeyProvider::anthropic, "sk-test", [&] {
      app->apiKeys()->setBaseURL(runtime::APIKeyProvider::anthropic,
                                 fixture.server.baseUrl(), [&] { stored = true; });
    });
    fixture.waitFor([&] { return stored; }, "the key");
  }
};

TEST(AppCompositionTest, AWelcomePromptGoesThroughTheComposedServicesToTheServer) {
  Composed composed;
  auto& app = *composed.app;
  WindowSession window({.store = app.sessions(),
                        .starts = &app.starts(),
                        .makeBindings = [&](const std::string& cwd) { return app.bindings(cwd); },
                        .makeComposer = [] {
                          return std::make_shared<TranscriptComposerState>(std::nullopt);
                        }});
  const auto cwd = composed.fixture.workspace.string();
  window.send(cwd, ComposerCommit{.text = "Through the app", .attachments = {}}, runtime::ComposerSelection{});
  composed.fixture.waitFor(
      [&] {
        return window.session() != nullptr && window.session()->isStarted().value() &&
               !composed.fixture.server.received().empty() &&
               !window.session()->isStreaming().value();
      },
      "the reply");
  EXPECT_EQ(window.session()->error().value(), std::nullopt);
  ASSERT_FALSE(composed.fixture.server.received().empty());
  EXPECT_NE(composed.fixture.server.received()[0].body.find("Through the app"), std::string::npos);
  // The stored session lives in the home's library.
  EXPECT_TRUE(std::filesystem::exists(composed.fixture.scratch.path() / "home" / ".brivel" /
                                      ".sessions"));
}

}  // namespace
}  // namespace brivel::app
