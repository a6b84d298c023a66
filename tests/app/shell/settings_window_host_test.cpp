#include "app/shell/settings_window_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_manager.hpp"
#include "app/composer/omni_box.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/with_application.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/core/deep_link_intake.hpp"
#include "app/settings/account_settings_view.hpp"
#include "app/settings/byok_config_sheet.hpp"
#include "app/settings/cli_integration_setup_sheet.hpp"
#include "app/settings/providers_settings_view.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/app_menu_bar.hpp"
#include "app/shell/app_windows.hpp"
#include "app/shell/model_list_server.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/sidebar_dialog.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app/windows/app_composition.hpp"
#include "app/windows/scratch_composition.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/media_viewer_window.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session_meta_patch.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/secret_service_keychain.hpp"

namespace brivel::app {
namespace {

using shell_testing::ModelListServer;

SidebarView* sidebarIn(const QWidget& window) {
  for (auto* child : window.findChildren<QWidget*>()) {
    if (auto* sidebar = dynamic_cast<SidebarView*>(child)) return sidebar;
  }
  return nullptr;
}

bool triggerMenuItem(const QMenu& menu, const QString& text) {
  for (auto* action : menu.actions()) {
    if (action->text() != text) continue;
    action->trigger();
    return true;
  }
  return false;
}

/// The app's windows over a scratch home, as the program assembles them.
class SettingsWindowHostTest : public ::testing::Test, public testing::WithApplication {
 protected:
  explicit SettingsWindowHostTest(std::shared_ptr<platform::Keychain> keychain =
                                      std::make_shared<platform::InMemoryKeychain>())
      : app_(std::make_unique<AppComposition>([&] {
          auto options = testing::scratchComposition(fixture_);
          options.keychain = std::move(keychain);
          return options;
        }())) {
    app_->bootstrap();
    status_.ready.set(true);
    windows_ = std::make_unique<AppWindows>(
        *app_, status_,
        SignInServices::forAccount(app_->account(), app_->preferences(), deepLinks_,
                                   [](const std::string&) {}));
    main_ = windows_->open(AppDestination::welcome());
  }

  [[nodiscard]] QToolButton* gear() const {
    for (auto* footer : main_->findChildren<QWidget*>()) {
      if (auto* found = dynamic_cast<AccountFooter*>(footer)) return found->settingsButton();
    }
    return nullptr;
  }
  [[nodiscard]] SettingsWindow* settings() const { return windows_->settings().window(); }
  [[nodiscard]] AppMenuBar* menuBar() const { return dynamic_cast<AppMenuBar*>(main_->menuBar()); }
  /// Opens the File menu as a click on the menu bar does.
  [[nodiscard]] QMenu* openFileMenu() const {
    auto* bar = menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(bar->fileMenu()->menuAction()).center());
    return QTest::qWaitForWindowExposed(bar->fileMenu()) ? bar->fileMenu() : nullptr;
  }
  void selectInSidebar(SettingsTab tab) {
    auto* list = settings()->sidebar();
    const auto rect = list->visualItemRect(list->item(static_cast<int>(tab)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  runtime::session_testing::SessionFixture fixture_;
  std::unique_ptr<AppComposition> app_;
  AppStatus status_;
  DeepLinkIntake deepLinks_{status_, DeepLinkIntake::completingWith(app_->account()), {}};
  std::unique_ptr<AppWindows> windows_;
  MainWindow* main_ = nullptr;
};

TEST_F(SettingsWindowHostTest, TheGearOpensTheOneSettingsWindowOnGeneral) {
  ASSERT_NE(gear(), nullptr);
  EXPECT_EQ(settings(), nullptr);
  QTest::mouseClick(gear(), Qt::LeftButton);
  auto* first = settings();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "Brivel Settings");
  EXPECT_EQ(first->size(), QSize(820, 580));
  EXPECT_EQ(first->selectedTab(), SettingsTab::general);

  // With the window open on Sessions, the gear brings the same window back to General.
  selectInSidebar(SettingsTab::sessions);
  EXPECT_EQ(first->selectedTab(), SettingsTab::sessions);
  QTest::mouseClick(gear(), Qt::LeftButton);
  EXPECT_EQ(settings(), first);
  EXPECT_EQ(first->selectedTab(), SettingsTab::general);
  EXPECT_EQ(app_->settingsRouting().pendingTab.value(), std::nullopt);
  int shown = 0;
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (dynamic_cast<SettingsWindow*>(widget) != nullptr && widget->isVisible()) ++shown;
  }
  EXPECT_EQ(shown, 1);
}

TEST_F(SettingsWindowHostTest, TheMenuBarsSettingsItemOpensTheWindow) {
  ASSERT_NE(menuBar(), nullptr);
  EXPECT_TRUE(menuBar()->isVisibleTo(main_));
  auto* file = menuBar()->fileMenu();
  EXPECT_EQ(file->title(), "&File");
  // The items in order, separators as empty texts, each with the shortcut it answers to.
  QStringList items;
  for (const auto* action : file->actions()) {
    items << action->text() + " " + action->shortcut().toString(QKeySequence::PortableText);
  }
  EXPECT_EQ(items, (QStringList{"New Window Ctrl+Shift+N", " ", "Settings… Ctrl+,", " ",
                                "Quit Ctrl+Q"}));
  EXPECT_EQ(menuBar()->settingsAction()->menuRole(), QAction::PreferencesRole);
  EXPECT_EQ(menuBar()->quitAction()->menuRole(), QAction::QuitRole);

  // Chosen with the pointer: the window opens on General and asks for no tab.
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
  auto* menu = openFileMenu();
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {},
                    menu->actionGeometry(menuBar()->settingsAction()).center());
  ASSERT_NE(settings(), nullptr);
  EXPECT_TRUE(settings()->isVisible());
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::general);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(app_->settingsRouting().pendingTab.value(), std::nullopt);

  // "New Window" opens a second main window with its own menu bar.
  menuBar()->newWindowAction()->trigger();
  ASSERT_NE(windows_->front(), main_);
  EXPECT_NE(dynamic_cast<AppMenuBar*>(windows_->front()->menuBar()), nullptr);
}

TEST_F(SettingsWindowHostTest, TheShortcutOpensTheWindowWithoutChangingItsTab) {
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
  QTest::keyClick(main_, Qt::Key_Comma, Qt::ControlModifier);
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::general);

  // A request from elsewhere (the composer's "Manage Providers") is taken and cleared.
  windows_->settings().open(SettingsTab::providers);
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::providers);
  EXPECT_EQ(app_->settingsRouting().pendingTab.value(), std::nullopt);
  selectInSidebar(SettingsTab::sessions);

  auto* first = settings();
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
  QTest::keyClick(main_, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settings(), first);
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::sessions);

  // Closed, it is made anew, on General.
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(settings(), nullptr);
  windows_->settings().open();
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::general);
}

// The composer's picker and the Account tab reach the windows the app put together: the
// picker's "+" opens the settings on Providers, and the signed-out identity row the sign-in sheet.
TEST_F(SettingsWindowHostTest, ThePickerOpensProvidersAndTheAccountTabSignsIn) {
  OmniBox* composer = nullptr;
  for (auto* child : main_->findChildren<QWidget*>()) {
    if ((composer = dynamic_cast<OmniBox*>(child)) != nullptr) break;
  }
  ASSERT_NE(composer, nullptr);
  QTest::mouseClick(composer->modelPill(), Qt::LeftButton);
  ASSERT_NE(composer->modelPicker(), nullptr);
  QToolButton* add = nullptr;
  for (auto* button : composer->modelPicker()->findChildren<QToolButton*>()) {
    if (button->text() == "+") add = button;
  }
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->selectedTab(), SettingsTab::providers);

  selectInSidebar(SettingsTab::account);
  auto* account = dynamic_cast<AccountSettingsView*>(settings()->currentPage());
  ASSERT_NE(account, nullptr);
  QTest::mouseClick(account->findChild<QWidget*>("identityRow"), Qt::LeftButton);
  EXPECT_NE(account->signInSheet(), nullptr);
}

TEST_F(SettingsWindowHostTest, AKeySavedInTheSettingsWindowReachesTheComposersModels) {
  const auto composerOffersOpenAI = [this] {
    // Our widgets carry no meta-object, so the composer is found by its type.
    for (auto* child : main_->findChildren<QWidget*>()) {
      const auto* composer = dynamic_cast<OmniBox*>(child);
      if (composer == nullptr) continue;
      for (const auto& model : composer->model().inputs().availableModels) {
        for (const auto& route : model.routes) {
          if (route.route == "openai") return true;
        }
      }
    }
    return false;
  };
  EXPECT_FALSE(composerOffersOpenAI());
  ModelListServer vendor;
  windows_->settings().open(SettingsTab::providers);
  auto* providers = dynamic_cast<ProvidersSettingsView*>(settings()->currentPage());
  ASSERT_NE(providers, nullptr);
  QTest::mouseClick(providers->findChild<QWidget*>("key.openai"), Qt::LeftButton);
  auto* sheet = providers->keySheet();
  ASSERT_NE(sheet, nullptr);
  QTest::keyClicks(sheet->findChild<QLineEdit*>("keyField"), "sk-local-test");
  sheet->findChild<QPushButton*>("advancedButton")->click();
  QTest::keyClicks(sheet->findChild<QLineEdit*>("baseUrlField"),
                   QString::fromStdString(vendor.baseUrl()));
  QTest::mouseClick(sheet->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
  fixture_.waitFor([&] { return !providers->activeSheet().has_value(); }, "the save");

  EXPECT_EQ(vendor.authorizations(), (std::vector<std::string>{"Bearer sk-local-test"}));
  EXPECT_TRUE(composerOffersOpenAI()) << "the picker follows at once, though the hosted list "
                                         "is out of reach";
  EXPECT_EQ(app_->catalog()->availableModels(runtime::APIKeyProvider::openai).size(), 2U);

  // The closed sheet goes, and the card shows the stored key, before it is clicked again.
  QCoreApplication::processEvents();
  QTest::mouseClick(providers->findChild<QWidget*>("key.openai"), Qt::LeftButton);
  ASSERT_EQ(providers->activeSheet(), "key.openai");
  sheet = providers->keySheet();
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<QPushButton*>("removeButton")->click();
  auto* confirmation = sheet->findChild<QMessageBox*>("removeConfirmation");
  ASSERT_NE(confirmation, nullptr);
  confirmation->findChild<QPushButton*>("confirmRemoveButton")->click();
  fixture_.waitFor([&] { return !providers->activeSheet().has_value(); }, "the removal");
  EXPECT_EQ(app_->catalog()->availableModels(runtime::APIKeyProvider::openai).size(), 0U);
  EXPECT_FALSE(app_->apiKeys()->configured().value().contains(runtime::APIKeyProvider::openai));
  EXPECT_FALSE(composerOffersOpenAI());
}

// tests/support/with-secret-service sets this around a private D-Bus session with its own
// GNOME Keyring; without it the keyring test would touch the user's own keyrings.
bool hasPrivateSecretService() { return std::getenv("BRIVEL_TEST_SECRET_SERVICE") != nullptr; }

/// The app over the desktop's keychain, which is the private Secret Service of the test run.
class SettingsKeyringTest : public SettingsWindowHostTest {
 protected:
  SettingsKeyringTest()
      : SettingsWindowHostTest(
            hasPrivateSecretService()
                ? std::shared_ptr<platform::Keychain>(
                      std::make_shared<platform::SecretServiceKeychain>())
                : std::make_shared<platform::InMemoryKeychain>()) {}
  void SetUp() override {
    if (!hasPrivateSecretService()) {
      GTEST_SKIP() << "needs the Secret Service of tests/support/with-secret-service";
    }
  }
  [[nodiscard]] static std::optional<Json> storedCredential() {
    const auto item = platform::SecretServiceKeychain().read(
        std::string(agent::AuthStorage::kDefaultKeychainService), "anthropic");
    if (!item) return std::nullopt;
    return Json::parse(*item);
  }
  [[nodiscard]] bool catalogueRoutesAnthropic() const {
    for (const auto& model : app_->catalog()->models().value()) {
      for (const auto& route : model.routes) {
        if (route.route == "anthropic") return true;
      }
    }
    return false;
  }
};

// The whole way of a key through the settings window: pasted, checked and saved against a
// local Messages server, kept in the keychain, offered by the catalogue, used by a new
// session, and removed again.
TEST_F(SettingsKeyringTest, AKeyForALocalEndpointIsCheckedSavedUsedAndRemoved) {
  using agent::anthropic_test::MessagesServer;
  const std::string key = "sk-ant-local-test";
  const std::string answer = "Answered through the local endpoint.";
  MessagesServer vendor({runtime::session_testing::messagesReply(answer)},
                        {"claude-sonnet-4-5", "claude-unlisted-1"});
  const auto endpoint = vendor.http().url("/v1");
  const auto requestsTo = [&vendor](const std::string& path) {
    std::vector<agent::anthropic_test::ReceivedRequest> found;
    for (const auto& request : vendor.received()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  };
  EXPECT_FALSE(catalogueRoutesAnthropic());

  QTest::mouseClick(gear(), Qt::LeftButton);
  ASSERT_NE(settings(), nullptr);
  selectInSidebar(SettingsTab::providers);
  auto* providers = dynamic_cast<ProvidersSettingsView*>(settings()->currentPage());
  ASSERT_NE(providers, nullptr);
  auto* card = providers->findChild<QWidget*>("key.anthropic");
  QTest::mouseClick(card, Qt::LeftButton);
  auto* sheet = providers->keySheet();
  ASSERT_NE(sheet, nullptr);
  auto* keyField = sheet->findChild<QLineEdit*>("keyField");
  QApplication::clipboard()->setText(QString::fromStdString("  Bearer " + key + " \n"));
  keyField->setFocus();
  QTest::keyClick(keyField, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(keyField->text().toStdString(), key);
  QTest::mouseClick(sheet->findChild<QPushButton*>("advancedButton"), Qt::LeftButton);
  QTest::keyClicks(sheet->findChild<QLineEdit*>("baseUrlField"), QString::fromStdString(endpoint));

  auto* feedback = sheet->findChild<QLabel*>("feedbackText");
  QTest::mouseClick(sheet->findChild<QPushButton*>("verifyButton"), Qt::LeftButton);
  fixture_.waitFor([&] { return feedback->text().startsWith("Verified"); }, "the check");
  EXPECT_EQ(feedback->text(), "Verified · 1 model accessible.");
  EXPECT_TRUE(sheet->findChild<QLabel*>("previewTitle")->isVisible());
  EXPECT_EQ(sheet->findChild<QLabel*>("previewTitle")->text(), "Models routed via your key (1)");
  EXPECT_EQ(sheet->findChild<QLabel*>("previewLine")->text(), "Claude Sonnet 4.5");
  auto checks = requestsTo("/v1/models");
  ASSERT_EQ(checks.size(), 1U);
  EXPECT_EQ(checks[0].header("x-api-key"), key);
  EXPECT_EQ(checks[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(storedCredential(), std::nullopt) << "a check stores nothing";
  EXPECT_FALSE(catalogueRoutesAnthropic());

  QTest::mouseClick(sheet->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
  fixture_.waitFor([&] { return !providers->activeSheet().has_value(); }, "the save");
  EXPECT_EQ(requestsTo("/v1/models").size(), 2U) << "the save checks the key once more";
  const auto credential = storedCredential();
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->value("key", ""), key);
  EXPECT_EQ(credential->value("base_url", ""), endpoint);
  std::vector<std::string> routed;
  for (const auto& model : app_->catalog()->availableModels(runtime::APIKeyProvider::anthropic)) {
    routed.push_back(model.modelId);
  }
  EXPECT_EQ(routed, std::vector<std::string>{"claude-sonnet-4-5"})
      << "the key's route carries only what the key reaches";
  QCoreApplication::processEvents();
  card = providers->findChild<QWidget*>("key.anthropic");
  EXPECT_EQ(card->findChild<QLabel*>("status")->text(), "1 model");
  // A one-line detail is an eliding label: its whole text is the one to read.
  auto* detail = card->findChild<QLabel*>("detail");
  const auto* elided = dynamic_cast<const ElidedLabel*>(detail);
  EXPECT_EQ((elided != nullptr ? elided->fullText() : detail->text()).toStdString(),
            "Custom endpoint · " + endpoint);

  // A new session on that route answers through the local endpoint with the stored key.
  std::optional<std::string> id;
  bool isCreated = false;
  const auto selection = runtime::session_testing::anthropicSelection("claude-sonnet-4-5");
  app_->sessions()->create(
      fixture_.workspace.string(), selection, "Through the local endpoint",
      [&](const std::optional<std::string>& made) {
        id = made;
        isCreated = true;
      });
  fixture_.waitFor([&] { return isCreated; }, "the new session");
  ASSERT_TRUE(id.has_value());
  auto session = app_->sessions()->session(
      *id, [this](const std::string& cwd) { return app_->bindings(cwd); });
  fixture_.start(*session);
  ASSERT_EQ(session->error().value(), std::nullopt);
  ASSERT_TRUE(session->model().value().has_value());
  EXPECT_EQ(session->model().value()->baseUrl, endpoint);
  session->send("Which endpoint answers?");
  fixture_.waitFor([&] { return !requestsTo("/v1/messages").empty(); }, "the prompt");
  session->harness().value()->waitForIdle();
  fixture_.main.drain();
  EXPECT_EQ(session->error().value(), std::nullopt);
  const auto prompts = requestsTo("/v1/messages");
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_EQ(prompts[0].header("x-api-key"), key);
  EXPECT_NE(prompts[0].body.find("Which endpoint answers?"), std::string::npos);
  const Json history = session->agentHistoryState().entries;
  EXPECT_NE(history.dump().find(answer), std::string::npos) << history.dump();

  // Removed through the sheet: the keychain item and the route go.
  QTest::mouseClick(card, Qt::LeftButton);
  sheet = providers->keySheet();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->findChild<QPushButton*>("removeButton"), Qt::LeftButton);
  auto* confirmation = sheet->findChild<QMessageBox*>("removeConfirmation");
  ASSERT_NE(confirmation, nullptr);
  QTest::mouseClick(confirmation->findChild<QPushButton*>("confirmRemoveButton"), Qt::LeftButton);
  fixture_.waitFor([&] { return !providers->activeSheet().has_value(); }, "the removal");
  EXPECT_EQ(storedCredential(), std::nullopt);
  EXPECT_TRUE(app_->catalog()->availableModels(runtime::APIKeyProvider::anthropic).empty());
  EXPECT_FALSE(catalogueRoutesAnthropic());
  QCoreApplication::processEvents();
  EXPECT_EQ(providers->findChild<QWidget*>("key.anthropic")->findChild<QLabel*>("status")->text(),
            "Not Set Up");
}

// Ctrl+Q quits the app from every window it shows: a main window (its menu's Quit), Settings, the
// image viewer, and each sheet, confirmation and file dialog open over them, whichever widget
// of it has the focus.
TEST_F(SettingsWindowHostTest, CtrlQQuitsFromEveryWindowAndSheet) {
  const auto openSettings = [this](SettingsTab tab) {
    windows_->settings().open(tab);
    return settings();
  };
  const auto providers = [&] {
    return dynamic_cast<ProvidersSettingsView*>(openSettings(SettingsTab::providers)->currentPage());
  };
  const struct {
    const char* name;
    std::function<QWidget*()> open;
  } cases[] = {
      {"main window", [this] { return static_cast<QWidget*>(main_); }},
      {"settings window", [&] { return static_cast<QWidget*>(openSettings(SettingsTab::general)); }},
      {"API key sheet",
       [&]() -> QWidget* {
         auto* page = providers();
         QTest::mouseClick(page->findChild<QWidget*>("key.openai"), Qt::LeftButton);
         return page->keySheet();
       }},
      {"command-line setup sheet",
       [&]() -> QWidget* {
         auto* page = providers();
         page->openIntegrationSheet(runtime::CLIIntegrationProvider::codex);
         return page->integrationSheet();
       }},
      {"sign-in sheet",
       [&]() -> QWidget* {
         auto* account =
             dynamic_cast<AccountSettingsView*>(openSettings(SettingsTab::account)->currentPage());
         QTest::mouseClick(account->findChild<QWidget*>("identityRow"), Qt::LeftButton);
         return account->signInSheet();
       }},
      {"Rename Workspace sheet",
       [this]() -> QWidget* {
         app_->sessions()->addWorkspace("/work/quit");
         auto* sidebar = sidebarIn(*main_);
         sidebar->refresh();
         for (int row = 0; row < sidebar->model().rowCount(); ++row) {
           const auto menu = sidebar->contextMenu(row);
           if (menu && triggerMenuItem(*menu, "Rename Workspace…")) return sidebar->openDialog();
         }
         return nullptr;
       }},
      {"image viewer",
       [this]() -> QWidget* {
         main_->presentMedia(chat::ChatMedia{.caption = "plot.png"});
         return main_->mediaViewer();
       }},
      {"confirmation box",
       [this]() -> QWidget* {
         auto* box = new QMessageBox(QMessageBox::Warning, "Delete?", "Delete it?",
                                     QMessageBox::Yes | QMessageBox::Cancel, main_);
         box->open();
         return box;
       }},
      {"file dialog",
       [this]() -> QWidget* {
         auto* dialog = new QFileDialog(main_, "Choose images to attach");
         dialog->setOption(QFileDialog::DontUseNativeDialog);
         dialog->open();
         return dialog;
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (main_ == nullptr) main_ = windows_->open(AppDestination::welcome());
    QPointer<MainWindow> main = main_;
    auto* front = row.open();
    ASSERT_NE(front, nullptr);
    front->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(front));
    QPointer<QWidget> shown = front;
    // Pressed where the user would: on whatever has the focus in the window in front.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : front;
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(!shown || !shown->isVisible());
    for (auto* window : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(window->isVisible()) << window->metaObject()->className() << " "
                                        << window->windowTitle().toStdString();
    }
    main_ = nullptr;
    // The closed windows go once the event loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SettingsWindowHostTest, Screenshots) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  // Archived through the store, so each keeps its archive time and length; the last one was
  // archived before those were kept.
  agent::FileSessionLibrary library(
      agent::Paths::sessionsDir(agent::Paths::globalDir(app_->home())));
  const auto home = app_->home().string();
  const struct {
    std::string cwd;
    std::string title;
    int messages;
  } sessions[] = {{home + "/code/web", "Fix the login redirect", 6},
                  {home + "/code/web", "Tidy the CSS build", 1},
                  {home + "/code/Api", "Rate limiter <b>draft</b>", 0},
                  {home + "/notes", "Reading list", 12}};
  std::vector<std::string> ids;
  for (const auto& wanted : sessions) {
    auto created = library.create(agent::SessionCreateOptions{wanted.cwd, {}, {}, {}});
    created.metadata.name = wanted.title;
    library.updateMetadata(created.metadata);
    for (int index = 0; index < wanted.messages; ++index) {
      created.manager->appendMessage(agent::AgentMessage::user(agent::UserMessage{}));
    }
    ids.push_back(created.metadata.id);
  }
  auto old = library.create(agent::SessionCreateOptions{home + "/notes", {}, {}, {}}).metadata;
  old.name = "Archived long ago";
  old.archived = true;
  library.updateMetadata(old);
  library.create(agent::SessionCreateOptions{home + "/code/web", {}, {}, {}});
  bool isLoaded = false;
  app_->sessions()->reload([&] { isLoaded = true; });
  fixture_.waitFor([&] { return isLoaded; }, "the reload");
  int archived = 0;
  for (const auto& id : ids) {
    app_->sessions()->applyMetaPatch(id, runtime::SessionMetaPatch{.archived = true},
                                     [&] { ++archived; });
  }
  fixture_.waitFor([&] { return archived == 4; }, "the archives");

  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    windows_ = std::make_unique<AppWindows>(*app_, status_);
    main_ = windows_->open(AppDestination::welcome());
    main_->resize(1100, 720);
    QTest::mouseClick(gear(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings()));
    const QString suffix = QString("-%1").arg(theme.name);
    testing::saveScreenshot(*settings(), folder, "settings-from-gear" + suffix);
    selectInSidebar(SettingsTab::sessions);
    testing::saveScreenshot(*settings(), folder, "settings-sessions" + suffix);
    settings()->close();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
    auto* menu = openFileMenu();
    ASSERT_NE(menu, nullptr);
    testing::saveScreenshot(*main_, folder, "menu-bar" + suffix);
    testing::saveScreenshot(*menu, folder, "menu-file" + suffix);
    menu->close();
    windows_.reset();
  }
}

}  // namespace
}  // namespace brivel::app
