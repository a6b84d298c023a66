#include "app/shell/window_diagnostics.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/shell/composed_app.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/models/models_catalog_seed.hpp"
#include "app_runtime/sessions/session.hpp"

namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;

/// The Messages API's answer to a key it does not take.
runtime::session_testing::CannedReply unauthorized() {
  return {.status = 401,
          .body = R"({"type":"error","error":{"type":"authentication_error",)"
                  R"("message":"invalid x-api-key"}})",
          .contentType = "application/json"};
}

/// What the window's header shows: its warning's accessible name, or none when it shows no warning.
std::optional<std::string> shownWarning(MainWindow& window) {
  auto* warning = window.headerBar()->warningButton();
  if (!warning->isVisibleTo(&window)) return std::nullopt;
  return warning->accessibleName().toStdString();
}

// The header reports what goes wrong where the user cannot see it: the catalogue's failed
// refresh, then (once that clears) a request the server refused, in the window that shows its
// session only, and a damaged session in the library; an app-level error hides the lines.
TEST(WindowDiagnosticsTest, TheHeaderReportsTheCatalogueTheLibraryAndTheShownSessionsFailures) {
  ComposedApp composed({unauthorized()});
  auto& app = *composed.app;
  auto* window = composed.windows->open(AppDestination::welcome());
  auto* navigation = composed.windows->navigation(window);

  // The hosted model list is out of reach here, so the catalogue's refresh fails.
  composed.waitForWidgets(
      [&] {
        return app.catalog()->lastError().value().has_value() &&
               !app.catalog()->isRefreshing().value();
      },
      "the catalogue's failed refresh");
  const auto catalogError = *app.catalog()->lastError().value();
  ASSERT_TRUE(window->connectionBannerState().has_value());
  EXPECT_EQ(window->connectionBannerState()->message, catalogError);
  EXPECT_TRUE(window->connectionBannerState()->details.empty());
  EXPECT_TRUE(shownWarning(*window).has_value());

  // A readable cache clears it, and the header with it.
  std::filesystem::create_directories(app.catalog()->cacheURL().parent_path());
  std::ofstream(app.catalog()->cacheURL()) << runtime::modelsCatalogSeed();
  app.catalog()->reload(true);
  ASSERT_EQ(app.catalog()->lastError().value(), std::nullopt);
  EXPECT_EQ(window->connectionBannerState(), std::nullopt);
  EXPECT_EQ(shownWarning(*window), std::nullopt);

  // The server refuses the key: the session's runtime problem shows.
  auto* composer = childOf<OmniBox>(window);
  ASSERT_NE(composer, nullptr);
  QTest::keyClicks(composer->editor(), "Hello");
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  composed.waitForWidgets(
      [&] {
        return navigation->session() != nullptr &&
               navigation->session()->runtimeDiagnostic().value().has_value();
      },
      "the refused request's diagnostic");
  auto state = window->connectionBannerState();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->message, "1 runtime issue");
  ASSERT_EQ(state->details.size(), 1U);
  EXPECT_EQ(state->details[0].group, "Runtime");
  EXPECT_EQ(shownWarning(*window), std::optional<std::string>("1 runtime issue"));
  // Another window on the welcome screen does not list this session's problem.
  auto* other = composed.windows->open(AppDestination::welcome());
  EXPECT_EQ(other->connectionBannerState(), std::nullopt);
  other->close();

  // A session whose manifest is damaged: the library's listing problem joins, first.
  const auto damaged = agent::FileSessionLibrary(agent::Paths::sessionsDir(
                                                     agent::Paths::globalDir(composed.home)))
                           .create(agent::SessionCreateOptions{composed.fixture.workspace.string(),
                                                               {}, {}, {}})
                           .metadata;
  ASSERT_TRUE(damaged.filePath.has_value());
  std::filesystem::path manifest(*damaged.filePath);
  if (!std::filesystem::is_directory(manifest)) manifest = manifest.parent_path();
  std::ofstream(manifest / "manifest.json", std::ios::trunc) << "{\"torn";
  bool reloaded = false;
  app.sessions()->reload([&] { reloaded = true; });
  composed.waitForWidgets([&] { return reloaded; }, "the library's listing");
  state = window->connectionBannerState();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->message, "1 session issue, 1 runtime issue");
  ASSERT_EQ(state->details.size(), 2U);
  EXPECT_EQ(state->details[0].group, "Sessions");
  EXPECT_EQ(state->details[1].group, "Runtime");

  // On the welcome screen only the library's problem is left.
  navigation->navigate(AppDestination::welcome());
  state = window->connectionBannerState();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->message, "1 session issue");

  // An app-level error replaces the lines while it lasts.
  app.status().bootstrapError.set("Provider registration failed: none");
  EXPECT_EQ(shownWarning(*window),
            std::optional<std::string>("Provider registration failed: none"));
  app.status().bootstrapError.set(std::nullopt);
  EXPECT_EQ(shownWarning(*window), std::optional<std::string>("1 session issue"));
}

// A prompt on the welcome screen that makes no session says why in the header, and the prompt
// stays in the composer; the next prompt that goes out clears it.
TEST(WindowDiagnosticsTest, AFailedSessionCreationShowsItsReason) {
  ComposedApp composed;
  auto& app = *composed.app;
  // The hosted list is out of reach here: its failed refresh is replaced by a readable cache,
  // so the header has nothing else to say.
  composed.waitForWidgets([&] { return !app.catalog()->isRefreshing().value(); },
                          "the catalogue's refresh");
  std::filesystem::create_directories(app.catalog()->cacheURL().parent_path());
  std::ofstream(app.catalog()->cacheURL()) << runtime::modelsCatalogSeed();
  app.catalog()->reload(true);
  ASSERT_EQ(app.catalog()->lastError().value(), std::nullopt);
  // The library's folder is taken by a file, so no session can be made in it.
  const auto library = agent::Paths::sessionsDir(agent::Paths::globalDir(composed.home));
  std::filesystem::remove_all(library);
  std::ofstream(library) << "in the way";
  auto* window = composed.windows->open(AppDestination::welcome());
  auto* navigation = composed.windows->navigation(window);
  auto* composer = childOf<OmniBox>(window);
  ASSERT_NE(composer, nullptr);
  QTest::keyClicks(composer->editor(), "Hello");
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  composed.waitForWidgets([&] { return navigation->failure().value().has_value(); },
                          "the failed creation");
  const auto warning = shownWarning(*window);
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->starts_with("create failed: ")) << *warning;
  EXPECT_EQ(warning, app.sessions()->error().value());
  EXPECT_FALSE(window->destination().isChat());
  EXPECT_EQ(composer->editor()->toPlainText(), "Hello");
  if (const auto folder = testing::screenshotFolder(); !folder.isEmpty()) {
    window->show();
    window->headerBar()->warningButton()->click();
    QCoreApplication::processEvents();
    testing::saveScreenshot(*window, folder, "create-failed");
    window->headerBar()->warningButton()->click();
  }

  std::filesystem::remove(library);
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  composed.waitForWidgets([&] { return window->destination().isChat(); }, "the new session");
  EXPECT_EQ(navigation->failure().value(), std::nullopt);
  navigation->navigate(AppDestination::welcome());
  EXPECT_EQ(shownWarning(*window), std::nullopt);
}

}  // namespace
}  // namespace brivel::app
