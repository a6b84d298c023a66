#include "app/windows/app_composition.hpp"
#include "app/windows/scratch_composition.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>
#include <QString>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/session/file_session_library.hpp"
#include "app/platform/with_application.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::messagesReply;
using runtime::session_testing::SessionFixture;

/// The app's services over a scratch home and a keychain in memory, with an Anthropic key whose
/// custom endpoint is the fixture's local Messages server; the routes are the app's own.
struct Composed {
  SessionFixture fixture{{messagesReply("Composed reply.")}};
  std::unique_ptr<AppComposition> app =
      std::make_unique<AppComposition>(testing::scratchComposition(fixture));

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

// The app's folder holds its settings, logins and sessions: one an earlier version (or the
// settings file's writer) left wide is narrowed as the app composes, with the files in it.
TEST(AppCompositionTest, TheAppsFolderIsNarrowedAsTheAppComposes) {
  SessionFixture fixture;
  const auto home = fixture.scratch.path() / "home";
  const auto folder = home / ".brivel";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json") << "{}\n";
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  std::filesystem::permissions(folder / "settings.json", std::filesystem::perms(0644));
  const AppComposition app(testing::scratchComposition(fixture));
  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
  };
  EXPECT_EQ(modeOf(folder), 0700U);
  EXPECT_EQ(modeOf(folder / "settings.json"), 0600U);
}

TEST(AppCompositionTest, AWelcomePromptGoesThroughTheComposedServicesToTheServer) {
  Composed composed;
  auto& app = *composed.app;
  WindowSession window({.store = app.sessions(),
                        .starts = &app.starts(),
                        .makeBindings = [&](const std::string& cwd) { return app.bindings(cwd); },
                        .availableModels = {},
                        .defaultModel = {},
                        .preferences = {}});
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

// A reasoning level reaches the request for a model the catalogue says can reason, and for a
// model the catalogue does not know, whose pill shows the level it holds; off sends none.
TEST(AppCompositionTest, TheChosenReasoningReachesTheRequestWhereTheModelCanReason) {
  Composed composed;
  auto& app = *composed.app;
  const struct {
    const char* model;
    agent::ReasoningLevel level;
    bool thinks;
  } cases[] = {{"claude-sonnet-4-5", agent::ReasoningLevel::high, true},
               {"claude-unknown-1", agent::ReasoningLevel::high, true},
               {"claude-unknown-1", agent::ReasoningLevel::off, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.thinks ? ", thinking" : ", off"));
    WindowSession window(
        {.store = app.sessions(),
         .starts = &app.starts(),
         .makeBindings = [&](const std::string& cwd) { return app.bindings(cwd); },
         .availableModels = {},
         .defaultModel = {},
         .preferences = {}});
    const auto before = composed.fixture.server.received().size();
    window.send(composed.fixture.workspace.string(),
                ComposerCommit{.text = "Think first", .attachments = {}},
                runtime::session_testing::anthropicSelection(c.model, c.level));
    composed.fixture.waitFor(
        [&] {
          return window.session() != nullptr && window.session()->isStarted().value() &&
                 composed.fixture.server.received().size() > before &&
                 !window.session()->isStreaming().value();
        },
        "the request");
    const auto body = nlohmann::json::parse(composed.fixture.server.received()[before].body);
    EXPECT_EQ(body.at("model"), c.model);
    if (c.thinks) {
      ASSERT_TRUE(body.contains("thinking")) << body.dump();
      EXPECT_EQ(body.at("thinking").at("type"), "adaptive");
    } else {
      EXPECT_FALSE(body.contains("thinking")) << body.dump();
    }
  }
}

// Each start of the app: it is ready only once the stored keys and the session list have
// loaded, every caller waits for the one run, and the hosted model list is fetched again.
TEST(AppCompositionTest, StartUpIsReadyOnceKeysAndSessionsHaveLoadedAndFetchesTheHostedList) {
  SessionFixture fixture;
  std::atomic<int> hostedFetches = 0;
  fixture.server.http().server().Get(
      "/api/v1/ai/models", [&](const httplib::Request&, httplib::Response& response) {
        ++hostedFetches;
        response.set_content(R"({"data":[]})", "application/json");
      });
  const auto home = fixture.scratch.path() / "home";
  const auto keychain = std::make_shared<platform::InMemoryKeychain>();
  const auto compose = [&] {
    auto options = testing::scratchComposition(fixture);
    options.keychain = keychain;
    options.hostedOrigin = fixture.server.http().url("");
    return std::make_unique<AppComposition>(std::move(options));
  };
  {
    auto first = compose();
    bool ready = false;
    first->bootstrap([&] { ready = true; });
    fixture.waitFor([&] { return ready && hostedFetches >= 1; }, "the first start");
    bool stored = false;
    first->apiKeys()->setKey(runtime::APIKeyProvider::anthropic, "sk-test",
                             [&] { stored = true; });
    fixture.waitFor([&] { return stored; }, "the key");
  }
  std::filesystem::create_directories(fixture.workspace);
  agent::FileSessionLibrary(agent::Paths::sessionsDir(agent::Paths::globalDir(home)))
      .create(agent::SessionCreateOptions{fixture.workspace.string(), {}, {}, {}});
  const int fetchesBefore = hostedFetches;

  auto app = compose();
  std::optional<bool> keysAtReady;
  std::optional<bool> sessionsAtReady;
  const auto token = app->status().ready.subscribe([&](bool ready) {
    if (!ready) return;
    keysAtReady = app->apiKeys()->configured().value().contains(runtime::APIKeyProvider::anthropic);
    sessionsAtReady = !app->sessions()->sessions().value().empty();
  });
  int firstDone = 0;
  int secondDone = 0;
  app->bootstrap([&] { ++firstDone; });
  app->bootstrap([&] { ++secondDone; });
  EXPECT_FALSE(app->status().ready.value()) << "nothing has loaded yet";
  fixture.waitFor([&] { return firstDone > 0 && secondDone > 0; }, "the start-up");
  EXPECT_EQ(keysAtReady, std::optional(true));
  EXPECT_EQ(sessionsAtReady, std::optional(true));
  fixture.waitFor([&] { return hostedFetches > fetchesBefore; }, "the hosted list's fetch");
  fixture.main.drain();
  // A later call finds the run done; nothing runs twice.
  int laterDone = 0;
  app->bootstrap([&] { ++laterDone; });
  EXPECT_EQ(laterDone, 1);
  fixture.main.drain();
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 1);
  EXPECT_EQ(hostedFetches, fetchesBefore + 1);
  app->status().ready.unsubscribe(token);
}

// The first window has the stored sessions listed while it is built; the start-up then takes
// that listing instead of reading thousands of sessions a second time.
TEST(AppCompositionTest, TheStartUpTakesTheSessionsListedAhead) {
  SessionFixture fixture;
  const auto home = fixture.scratch.path() / "home";
  std::filesystem::create_directories(fixture.workspace);
  agent::FileSessionLibrary library(agent::Paths::sessionsDir(agent::Paths::globalDir(home)));
  const auto stored =
      library.create(agent::SessionCreateOptions{fixture.workspace.string(), {}, {}, {}});
  AppComposition app(testing::scratchComposition(fixture));
  const auto listedIds = [&] {
    std::vector<std::string> ids;
    for (const auto& row : app.sessions()->sessions().value()) ids.push_back(row.sessionId);
    return ids;
  };

  app.listSessionsAhead();
  fixture.waitFor([&] { return !listedIds().empty(); }, "the listing ahead");
  EXPECT_FALSE(app.status().ready.value()) << "listing ahead is not the start-up";
  EXPECT_EQ(listedIds(), std::vector<std::string>{stored.metadata.id});

  // Stored after the listing: a second read at start-up would show it.
  library.create(agent::SessionCreateOptions{fixture.workspace.string(), {}, {}, {}});
  bool ready = false;
  app.bootstrap([&] { ready = true; });
  fixture.waitFor([&] { return ready; }, "the start-up");
  EXPECT_EQ(listedIds(), std::vector<std::string>{stored.metadata.id});

  // A sign-in reads the list afresh, as before.
  bool reread = false;
  app.completeSignedInBootstrap([&] { reread = true; });
  fixture.waitFor([&] { return reread; }, "the list read again");
  EXPECT_EQ(listedIds().size(), 2U);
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
  // The save's refresh is dropped while an earlier one (the start-up's, the first key's) still
  // waits for the network, and its caller goes on at once: the failure shows once that ends.
  composed.fixture.waitFor([&] { return !app.catalog()->isRefreshing().value(); }, "the fetch");
  EXPECT_EQ(app.catalog()->lastError().value().has_value(), true) << "the fetch did fail";

  isDone = false;
  app.apiKeys()->removeKey(runtime::APIKeyProvider::openai, [&] { isDone = true; });
  composed.fixture.waitFor([&] { return isDone; }, "the removal");
  EXPECT_EQ(reached(), 0U);
}

// The app hands its read tool the Qt codec: pictures of the workspace reach the model as
// images, a large one scaled down to the limit and sent again in its own format.
TEST(AppCompositionTest, TheAppsReadToolSendsPngAndJpegPicturesAsImages) {
  testing::ensureApplication();
  Composed composed;
  const auto workspace = composed.fixture.workspace;
  const auto save = [&](const char* name, int width, int height, const char* format) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString((workspace / name).string()), format));
  };
  save("chart.png", 640, 360, "PNG");
  save("photo.jpg", 4032, 3024, "JPEG");

  const auto bindings = composed.app->bindings(workspace.string());
  std::shared_ptr<const agent::AgentTool> read;
  for (const auto& tool : bindings.makeTools()()) {
    if (tool->name() == "read") read = tool;
  }
  ASSERT_NE(read, nullptr);
  struct Case {
    const char* name;
    const char* mediaType;
    QSize size;
    const char* text;
  };
  for (const auto& item : {Case{"chart.png", "image/png", {640, 360},
                                "Read image file [image/png]\n640x360"},
                           Case{"photo.jpg", "image/jpeg", {2000, 1500},
                                "Read image file [image/jpeg]\n4032x3024 \u2192 2000x1500"}}) {
    SCOPED_TRACE(item.name);
    const auto result = read->execute("call", agent::JSONValue::object({{"path", item.name}}),
                                      bindings.env(), {},
                                      std::make_shared<platform::CancellationSignal>());
    std::string text;
    const agent::ContentBlock::Image* image = nullptr;
    for (const auto& block : result.content) {
      if (const auto* part = block.getIf<agent::ContentBlock::Text>()) text += part->text;
      if (const auto* part = block.getIf<agent::ContentBlock::Image>()) image = part;
    }
    EXPECT_EQ(text, item.text);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->mediaType, item.mediaType);
    const auto bytes =
        platform::decodeBase64(image->data.value_or("")).value_or(std::vector<uint8_t>{});
    const auto sent = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(sent.size(), item.size);
  }
}

}  // namespace
}  // namespace brivel::app
