#include "app/windows/app_composition.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/windows/window_session.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

/// The app's services over a scratch home and a keychain in memory, with an Anthropic key whose
/// custom endpoint is the fixture's local Messages server; the routes are the app's own.
struct Composed {
  SessionFixture fixture{{messagesReply("Composed reply.")}};
  std::unique_ptr<AppComposition> app = std::make_unique<AppComposition>(AppComposition::Options{
      .home = fixture.scratch.path() / "home",
      .preferencesFile = fixture.scratch.path() / "preferences.json",
      .keychain = std::make_shared<platform::InMemoryKeychain>(),
      .http = std::make_shared<platform::CurlHttpClient>(),
      .main = fixture.main.executor(),
      .hostedOrigin = "http://127.0.0.1:1"});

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
  // The stored key's endpoint, not the vendor's, took the request, with the stored key.
  const auto request = composed.fixture.server.received()[0];
  EXPECT_NE(request.body.find("Through the app"), std::string::npos);
  EXPECT_EQ(request.header("x-api-key"), "sk-test");
  // The stored session lives in the home's library.
  EXPECT_TRUE(std::filesystem::exists(composed.fixture.scratch.path() / "home" / ".brivel" /
                                      ".sessions"));
}

TEST(AppCompositionTest, SavingOrRemovingAKeyChangesTheCatalogueAtOnce) {
  Composed composed;
  auto& app = *composed.app;
  const auto reached = [&] {
    return app.catalog()->availableModels(runtime::APIKeyProvider::openai).size();
  };
  EXPECT_EQ(reached(), 0U);
  // The hosted list is out of reach: the new key's routes must not wait for it.
  bool isDone = false;
  app.apiKeys()->setKey(runtime::APIKeyProvider::openai, "sk-openai", [&] { isDone = true; });
  composed.fixture.waitFor([&] { return isDone; }, "the save");
  EXPECT_GT(reached(), 0U);
  EXPECT_EQ(app.catalog()->lastError().value().has_value(), true) << "the fetch did fail";

  isDone = false;
  app.apiKeys()->removeKey(runtime::APIKeyProvider::openai, [&] { isDone = true; });
  composed.fixture.waitFor([&] { return isDone; }, "the removal");
  EXPECT_EQ(reached(), 0U);
}

}  // namespace
}  // namespace brivel::app
