// Pictures of the settings views for a person to look at, written only when BRIVEL_APP_SHOTS
// names a folder; nothing here compares pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "app/core/byok_config_sheet_model.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/with_application.hpp"
#include "app/settings/byok_config_sheet.hpp"
#include "app/settings/cli_integration_setup_sheet.hpp"
#include "app/core/cli_integration_setup_model.hpp"
#include "app/settings/providers_settings_view.hpp"
#include "app/settings/settings_window.hpp"
#include "app/settings/settings_test_services.hpp"
#include "app/platform/screenshot_support.hpp"

namespace brivel::app {
namespace {

using runtime::APIKeyProvider;
using runtime::APIKeyValidation;

TEST(SettingsScreenshots, ProvidersTabAndKeySheet) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    testing::SettingsTestServices services;
    services.storeKey(APIKeyProvider::anthropic, "sk-ant-1");
    services.storeKey(APIKeyProvider::openai, "sk-1", "https://gateway.example/v1");
    {
      std::filesystem::create_directories(services.root / "home" / ".gemini");
      std::ofstream(services.root / "home" / ".gemini" / "oauth_creds.json")
          << R"({"access_token":"x"})";
      std::ofstream(services.root / "home" / ".gemini" / "google_accounts.json")
          << R"({"active":"someone@example.com"})";
    }
    ProvidersSettingsView view(
        {services.apiKeys, services.cliIntegrations, services.catalog, services.validator(), {}});
    view.resize(620, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString suffix = QString("-%1").arg(theme.name);
    testing::saveScreenshot(view, folder, "providers" + suffix);

    view.openKeySheet(APIKeyProvider::google);
    auto* sheet = view.keySheet();
    sheet->resize(540, 420);
    testing::saveScreenshot(*sheet, folder, "key-sheet-empty" + suffix);
    auto& model = sheet->model();
    model.editKey("AIza-example-key");
    model.verify();
    testing::saveScreenshot(*sheet, folder, "key-sheet-verifying" + suffix);
    ASSERT_TRUE(services.answer(APIKeyValidation::invalid("Vendor rejected the key (401)."),
                                [&] { return !model.state().value().isBusy; }));
    testing::saveScreenshot(*sheet, folder, "key-sheet-failed" + suffix);
    sheet->reject();
    QCoreApplication::processEvents();

    view.openKeySheet(APIKeyProvider::openai);
    sheet = view.keySheet();
    sheet->resize(540, 480);
    sheet->model().toggleAdvanced();
    sheet->model().verify();
    ASSERT_TRUE(services.answer(APIKeyValidation::valid({"gpt-one", "gpt-two", "gpt-three"}),
                                [&] { return !sheet->model().state().value().isBusy; }));
    testing::saveScreenshot(*sheet, folder, "key-sheet-verified" + suffix);
    sheet->reject();
    QCoreApplication::processEvents();

    view.openIntegrationSheet(runtime::CLIIntegrationProvider::codex);
    auto* setup = view.integrationSheet();
    setup->resize(540, 520);
    testing::saveScreenshot(*setup, folder, "cli-sheet-disclaimer" + suffix);
    setup->model().setAccepted(true);
    setup->model().proceed();
    setup->model().verify();
    testing::saveScreenshot(*setup, folder, "cli-sheet-not-set-up" + suffix);
    setup->reject();
    QCoreApplication::processEvents();

    runtime::Observable<std::optional<runtime::MeUserDTO>> user;
    runtime::Observable<std::optional<std::string>> error;
    SettingsRouting routing;
    SettingsWindow window({{services.apiKeys, services.cliIntegrations, services.catalog,
                            services.validator(), {}},
                           &routing,
                           "/home/someone",
                           {"0.1.0", std::nullopt},
                           {&user, &error, [](std::function<void()> done) { done(); }, {}}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::saveScreenshot(window, folder, "window-general" + suffix);
    routing.pendingTab.set(SettingsTab::account);
    testing::saveScreenshot(window, folder, "window-account-signed-out" + suffix);
    user.set(runtime::MeUserDTO{"u1", "alice@example.com"});
    error.set("Sign out failed: the network is down");
    testing::saveScreenshot(window, folder, "window-account-signed-in" + suffix);
    routing.pendingTab.set(SettingsTab::providers);
    testing::saveScreenshot(window, folder, "window-providers" + suffix);
    routing.pendingTab.set(SettingsTab::sessions);
    testing::saveScreenshot(window, folder, "window-sessions" + suffix);
  }
}

}  // namespace
}  // namespace brivel::app
