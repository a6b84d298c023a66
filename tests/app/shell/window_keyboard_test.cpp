#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/composer/composer_action_button.hpp"
#include "app/composer/composer_area.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/omni_box.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/platform/focus_mark_recorder.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/byok_config_sheet.hpp"
#include "app/settings/providers_settings_view.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/composed_app.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/shell/model_list_server.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/footer_sign_in_button.hpp"
#include "app/sidebar/new_session_row.hpp"
#include "app/sidebar/sidebar_dialog.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app/signin/sign_in_sheet_presenter.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/window_session.hpp"
#include "app/windows/workspace_picker_row.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"

// The composed main window driven with the keyboard alone.
namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;
using shell_testing::ModelListServer;
using shell_testing::UsersMachine;
using shell_testing::waitUntil;

QWidget* focused() { return QApplication::focusWidget(); }

/// Presses `key` on whatever holds the focus, as a person at the keyboard does.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  ASSERT_NE(focused(), nullptr) << "nothing holds the focus";
  QTest::keyClick(focused(), key, modifiers);
  QCoreApplication::processEvents();
}

/// Presses Tab until `isThere` holds; fails after a whole lap of any real window.
bool tabUntil(const std::function<bool(QWidget*)>& isThere) {
  for (int presses = 0; presses < 40; ++presses) {
    if (focused() != nullptr && isThere(focused())) return true;
    press(Qt::Key_Tab);
  }
  return false;
}

bool tabTo(const QWidget* target) {
  return tabUntil([target](QWidget* widget) { return widget == target; });
}

bool tabToNamed(const QString& name) {
  return tabUntil([&name](QWidget* widget) { return widget->objectName() == name; });
}

/// What a stop is called in a failure: its type and, where it has them, its names.
// From the focused tab list of Settings: down to Providers by the arrows, Tab to the OpenAI
// card and Return. The key sheet it opened, or null.
BYOKConfigSheet* openOpenAIKeySheet(SettingsWindow& settings) {
  for (int presses = 0; presses < 4 && settings.selectedTab() != SettingsTab::providers;
       ++presses) {
    press(Qt::Key_Down);
  }
  const bool isOnTheCard =
      settings.selectedTab() == SettingsTab::providers && tabToNamed("key.openai");
  if (isOnTheCard) press(Qt::Key_Return);
  auto* providers = dynamic_cast<ProvidersSettingsView*>(settings.currentPage());
  return isOnTheCard && providers != nullptr ? providers->keySheet() : nullptr;
}

std::string describe(const QWidget* widget) {
  return std::string(typeid(*widget).name()) + " \"" + widget->objectName().toStdString() +
         "\" \"" + widget->accessibleName().toStdString() + "\"";
}

/// Tabs from `first` once round `window`, which holds it, and checks at every stop that the
/// focused control shows a mark: a shape in a focus colour over its place that the window did
/// not draw while the focus was on the stop before. Tab must leave every stop. Writes the
/// window at each stop as "<name>-NN" ("-00" on `first`) where screenshots are asked for.
/// Returns the stops after `first`.
std::vector<QWidget*> walkMarks(QWidget& window, QWidget* first, const QString& name) {
  std::vector<QWidget*> stops;
  [&] { ASSERT_EQ(focused(), first); }();
  testing::FocusMarkRecorder recorder(
      {Tokens::Chrome::focusRing(window.palette()), Tokens::Chrome::onAccent(window.palette())});
  auto before = recorder.record(window);
  const auto folder = testing::screenshotFolder();
  if (!folder.isEmpty()) testing::saveScreenshot(window, folder, name + "-00");
  for (int presses = 0; presses < 60; ++presses) {
    QWidget* left = focused();
    press(Qt::Key_Tab);
    QWidget* stop = focused();
    if (stop == nullptr) {
      ADD_FAILURE() << "Tab from " << describe(left) << " left nothing focused";
      return stops;
    }
    // A window whose one stop is `first` is round once the focus stays there.
    if (stop == left) {
      if (stop != first) ADD_FAILURE() << "Tab stays in " << describe(stop);
      return stops;
    }
    const auto shapes = recorder.record(window);
    const QRect place(stop->mapTo(&window, QPoint()), stop->size());
    const bool isMarked = std::any_of(shapes.begin(), shapes.end(), [&](const auto& shape) {
      return shape.bounds.intersects(place) &&
             std::find(before.begin(), before.end(), shape) == before.end();
    });
    EXPECT_TRUE(isMarked) << describe(stop) << " shows no focus mark";
    before = shapes;
    if (stop == first) return stops;
    stops.push_back(stop);
    if (!folder.isEmpty()) {
      testing::saveScreenshot(window, folder,
                              QString("%1-%2").arg(name).arg(stops.size(), 2, 10, QChar('0')));
    }
  }
  ADD_FAILURE() << "Tab never came back to " << describe(first);
  return stops;
}

struct KeyboardWindow {
  ComposedApp& composed;
  MainWindow* window;
  WindowSession* navigation;

  explicit KeyboardWindow(ComposedApp& app)
      : composed(app),
        window(app.windows->open(AppDestination::welcome())),
        navigation(app.windows->navigation(window)) {
    window->resize(1100, 720);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QCoreApplication::processEvents();
  }

  [[nodiscard]] OmniBox* omniBox() const { return childOf<ComposerArea>(window)->omniBox(); }
  [[nodiscard]] SidebarView* sidebar() const { return childOf<SidebarView>(window); }

  /// Writes the window in each theme, where screenshots are asked for.
  void screenshot(const QString& name) const {
    const auto folder = testing::screenshotFolder();
    if (folder.isEmpty()) return;
    for (const auto& theme : testing::namedPalettes()) {
      QApplication::setPalette(theme.palette);
      QCoreApplication::processEvents();
      testing::saveScreenshot(*window, folder, name + theme.name);
    }
    QApplication::setPalette(testing::lightPalette());
  }
};

TEST(WindowKeyboardTest, TabWalksEveryControlAndLeavesTheComposerWithoutWritingTabs) {
  ComposedApp composed;
  composed.storedSession("Stored");
  KeyboardWindow shown(composed);
  auto* omniBox = shown.omniBox();
  ASSERT_EQ(focused(), omniBox->editor()) << "a new window starts in the composer";
  QTest::keyClicks(omniBox->editor(), "Draft");

  // Round the window once, noting each stop, until the composer comes back.
  std::vector<QWidget*> stops;
  for (int presses = 0; presses < 40; ++presses) {
    press(Qt::Key_Tab);
    if (focused() == omniBox->editor()) break;
    stops.push_back(focused());
    if (testing::screenshotFolder().isEmpty()) continue;
    shown.screenshot(QString("focus-%1-").arg(stops.size(), 2, 10, QChar('0')));
  }
  ASSERT_EQ(focused(), omniBox->editor()) << "Tab goes round the window";
  EXPECT_EQ(omniBox->editor()->toPlainText(), "Draft") << "no tab characters written";
  const auto isStop = [&stops](const QWidget* widget) {
    return std::find(stops.begin(), stops.end(), widget) != stops.end();
  };
  auto* sidebar = shown.sidebar();
  for (const auto& [widget, what] : std::vector<std::pair<QWidget*, const char*>>{
           {sidebar->newSessionRow(), "new session"},
           {sidebar->searchField(), "search"},
           {sidebar->list(), "session list"},
           {sidebar->footer()->settingsButton(), "settings"},
           {omniBox->attachButton(), "attach"},
           {omniBox->modelPill(), "model pill"},
           {omniBox->reasoningPill(), "reasoning pill"},
           {omniBox->sandboxPill(), "sandbox pill"},
           {omniBox->actionButton(), "send"}}) {
    EXPECT_TRUE(isStop(widget)) << what << " is not in the focus chain";
  }
  EXPECT_EQ(std::count_if(stops.begin(), stops.end(),
                          [](QWidget* widget) {
                            return dynamic_cast<WorkspacePickerRow*>(widget) != nullptr;
                          }),
            3)
      << "the welcome screen's workspaces (the stored session's and the default one the start "
         "makes) and its \"Open folder…\" row";
  // The pills and buttons come after the text, in the order they are shown.
  const auto position = [&stops](const QWidget* widget) {
    return std::find(stops.begin(), stops.end(), widget) - stops.begin();
  };
  EXPECT_LT(position(omniBox->attachButton()), position(omniBox->modelPill()));
  EXPECT_LT(position(omniBox->modelPill()), position(omniBox->sandboxPill()));
  EXPECT_LT(position(omniBox->sandboxPill()), position(omniBox->actionButton()));

  // Assistive technology hears what each control is.
  const auto nameOf = [](QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
  };
  EXPECT_EQ(nameOf(omniBox->editor()), "Message");
  EXPECT_EQ(nameOf(sidebar->searchField()), "Search sessions");
  EXPECT_EQ(nameOf(sidebar->list()), "Sessions");
  EXPECT_EQ(nameOf(omniBox->attachButton()), "Attach images");
  EXPECT_EQ(nameOf(omniBox->actionButton()), "Send");
}

TEST(WindowKeyboardTest, ASessionIsOpenedItsModelChangedAndAKeyAddedWithKeysOnly) {
  ComposedApp composed;
  const auto id = composed.storedSession("Stored by keyboard");
  KeyboardWindow shown(composed);
  auto* sidebar = shown.sidebar();

  // The session list: Tab into it, the arrows to the stored row, Return opens it.
  ASSERT_TRUE(tabTo(sidebar->list()));
  const auto currentIsStored = [&] {
    const auto index = sidebar->list()->currentIndex();
    if (!index.isValid()) return false;
    const auto& row = sidebar->model().row(index.row());
    return row.session && row.session->sessionId == id;
  };
  for (int presses = 0; presses < 10 && !currentIsStored(); ++presses) press(Qt::Key_Down);
  ASSERT_TRUE(currentIsStored());
  press(Qt::Key_Return);
  composed.waitForWidgets(
      [&] {
        const auto& session = shown.navigation->session();
        return shown.navigation->destination().value() == AppDestination::session(id) &&
               session != nullptr && session->isStarted().value();
      },
      "the opened session");

  // The model pill: Tab to it, Space opens the picker on its search field, Down and Return
  // pick the next model.
  auto* omniBox = shown.omniBox();
  const auto before = shown.navigation->composer()->selectedModel().value();
  ASSERT_TRUE(tabTo(omniBox->modelPill()));
  press(Qt::Key_Space);
  auto* picker = omniBox->modelPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->isVisible());
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  const auto after = shown.navigation->composer()->selectedModel().value();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(!before || before->id != after->id) << "the model changed";
  EXPECT_EQ(omniBox->modelPicker(), nullptr);

  // Settings by its shortcut; the Providers tab by the arrows; the OpenAI card by Tab and
  // Return; the key typed into the field the sheet opens on, and Return saves it.
  ModelListServer vendor;
  press(Qt::Key_Comma, Qt::ControlModifier);
  auto* settings = composed.windows->settings().window();
  ASSERT_NE(settings, nullptr);
  settings->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  ASSERT_TRUE(tabTo(settings->sidebar()));
  auto* sheet = openOpenAIKeySheet(*settings);
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  EXPECT_EQ(focused(), sheet->findChild<QLineEdit*>("keyField")) << "the sheet opens on its field";
  QTest::keyClicks(focused(), "sk-keyboard-test");
  // The endpoint is the local server's, so the key's check stays on this machine.
  ASSERT_TRUE(tabToNamed("advancedButton"));
  press(Qt::Key_Space);
  ASSERT_TRUE(tabToNamed("baseUrlField"));
  QTest::keyClicks(focused(), QString::fromStdString(vendor.baseUrl()));
  press(Qt::Key_Return);
  auto* providers = dynamic_cast<ProvidersSettingsView*>(settings->currentPage());
  composed.fixture.waitFor([&] { return !providers->activeSheet().has_value(); }, "the save");
  EXPECT_EQ(vendor.authorizations(), (std::vector<std::string>{"Bearer sk-keyboard-test"}));
  EXPECT_EQ(composed.app->apiKeys()->readKey(runtime::APIKeyProvider::openai), "sk-keyboard-test");
}

// The session keys act only on a shown session; the delete key asks first, and never acts from
// a text field, where it deletes the word before the caret.
TEST(WindowKeyboardTest, TheSessionKeysNeedASessionAndDeleteNeverActsFromATextField) {
  ComposedApp composed;
  const auto id = composed.storedSession("Keep me");
  KeyboardWindow shown(composed);
  auto* sidebar = shown.sidebar();
  const auto sessionKeys = [&] {
    std::vector<QAction*> found;
    for (auto* action : shown.window->findChildren<QAction*>()) {
      const auto keys = action->shortcut();
      if (keys == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A) ||
          keys == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P) ||
          keys == QKeySequence(Qt::CTRL | Qt::Key_Backspace)) {
        found.push_back(action);
      }
    }
    return found;
  };
  ASSERT_EQ(sessionKeys().size(), 3U);
  for (auto* action : sessionKeys()) EXPECT_FALSE(action->isEnabled()) << "on the welcome screen";

  // On the welcome screen the composer keeps its own meaning of the key.
  auto* editor = shown.omniBox()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "one two");
  press(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(editor->toPlainText(), "one ");
  press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(sidebar->openDialog(), nullptr);

  shown.navigation->navigate(AppDestination::session(id));
  QCoreApplication::processEvents();
  for (auto* action : sessionKeys()) EXPECT_TRUE(action->isEnabled()) << "on a session";
  // In a session's composer and in the search field: the word goes, the session stays.
  for (QWidget* field : {static_cast<QWidget*>(shown.omniBox()->editor()),
                         static_cast<QWidget*>(sidebar->searchField())}) {
    field->setFocus();
    QTest::keyClicks(field, "one two");
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(sidebar->openDialog(), nullptr);
    EXPECT_EQ(shown.window->destination(), AppDestination::session(id));
  }
  EXPECT_EQ(shown.omniBox()->editor()->toPlainText(), "one ");
  EXPECT_EQ(sidebar->searchField()->text(), "one ");
  sidebar->searchField()->clear();

  // From the session list it asks before deleting.
  sidebar->list()->setFocus();
  press(Qt::Key_Backspace, Qt::ControlModifier);
  ASSERT_NE(sidebar->openDialog(), nullptr);
  sidebar->openDialog()->reject();
  QCoreApplication::processEvents();
  const auto& rows = composed.app->sessions()->sessions().value();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
    return row.sessionId == id && !row.deleted;
  }));
}

// The primary button is named for what a press does now.
TEST(WindowKeyboardTest, TheSendButtonsNameFollowsItsMode) {
  ComposedApp composed({runtime::session_testing::stalledReply()});
  KeyboardWindow shown(composed);
  auto* button = shown.omniBox()->actionButton();
  EXPECT_EQ(button->accessibleName(), "Send");
  auto* editor = shown.omniBox()->editor();
  QTest::keyClicks(editor, "Hello");
  QTest::keyClick(editor, Qt::Key_Return);
  composed.waitForWidgets(
      [&] {
        const auto& session = shown.navigation->session();
        return session != nullptr && session->isStreaming().value();
      },
      "the turn");
  button = shown.omniBox()->actionButton();
  EXPECT_EQ(button->mode(), ComposerPrimaryActionMode::stop);
  EXPECT_EQ(button->accessibleName(), "Stop");
  QTest::keyClicks(shown.omniBox()->editor(), "later");
  EXPECT_EQ(button->accessibleName(), "Queue for next turn");
  shown.navigation->abort();
}

// A running turn is stopped from the keyboard: Tab from the composer reaches the stop button,
// and Space on it stops the turn.
TEST(WindowKeyboardTest, TabReachesTheStopButtonAndSpaceStopsTheTurn) {
  ComposedApp composed({runtime::session_testing::stalledReply()});
  KeyboardWindow shown(composed);
  auto* editor = shown.omniBox()->editor();
  QTest::keyClicks(editor, "Hello");
  QTest::keyClick(editor, Qt::Key_Return);
  const auto isStreaming = [&] {
    const auto& session = shown.navigation->session();
    return session != nullptr && session->isStreaming().value();
  };
  composed.waitForWidgets(isStreaming, "the turn");
  auto* button = shown.omniBox()->actionButton();
  ASSERT_EQ(button->mode(), ComposerPrimaryActionMode::stop);
  shown.omniBox()->editor()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabUntil([&](QWidget* widget) { return widget == button; }));
  press(Qt::Key_Space);
  composed.waitForWidgets([&] { return !isStreaming(); }, "the turn to stop");
}

// Typing right after the start reaches the composer, also when the models arrive after the
// window shows: the editor, disabled meanwhile, takes the focus back from the header.
TEST(WindowKeyboardTest, TheComposerHasTheFirstFocusOnceItsModelsArrive) {
  ComposedApp composed;
  KeyboardWindow shown(composed);
  auto* omniBox = shown.omniBox();
  ASSERT_EQ(focused(), omniBox->editor());
  omniBox->setAvailableModels({});
  QCoreApplication::processEvents();
  EXPECT_NE(focused(), omniBox->editor()) << "a disabled editor holds no focus";
  runtime::AvailableModel model;
  model.modelId = "claude-haiku-4-5";
  model.label = "Claude Haiku 4.5";
  model.provider = "anthropic";
  omniBox->setAvailableModels({model});
  QCoreApplication::processEvents();
  ASSERT_EQ(focused(), omniBox->editor());
  QTest::keyClicks(focused(), "typed at once");
  EXPECT_EQ(omniBox->editor()->toPlainText(), "typed at once");
}

// The real app, as it starts, with a session open: the composer has the first focus, and
// every stop of the main window, then of Settings on each of its tabs, shows a mark in each
// theme, and Tab leaves each of them.
TEST(WindowKeyboardTest, EveryStopShowsAMarkInAWindowWithASessionAndInSettings) {
  UsersMachine machine({runtime::session_testing::messagesReply("Hello there.")});
  auto app = machine.start();
  auto* window = app->windows().front();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  machine.useScriptedAnthropic(*app);
  auto* omniBox = childOf<OmniBox>(window);
  ASSERT_EQ(focused(), omniBox->editor()) << "the composer has the first focus";
  QTest::keyClicks(omniBox->editor(), "Say hello");
  press(Qt::Key_Return);
  auto* navigation = app->windows().navigation(window);
  waitUntil(
      [&] {
        const auto& session = navigation->session();
        return session != nullptr && session->isStarted().value() &&
               !session->isStreaming().value() && !machine.fixture.server.received().empty() &&
               childOf<chat::ChatHostView>(window) != nullptr;
      },
      "the reply");
  omniBox = childOf<OmniBox>(window);
  omniBox->editor()->setFocus(Qt::OtherFocusReason);
  auto* footer = childOf<SidebarView>(window)->footer();
  ASSERT_TRUE(footer->signInButton()->isVisible()) << "nobody is signed in";

  for (const auto& theme : testing::namedPalettes()) {
    SCOPED_TRACE(theme.name);
    QApplication::setPalette(theme.palette);
    QCoreApplication::processEvents();
    const auto stops = walkMarks(*window, omniBox->editor(), QString("tab-session-") + theme.name);
    for (const auto& [widget, what] : std::vector<std::pair<QWidget*, const char*>>{
             {&childOf<chat::ChatHostView>(window)->controller().listView(), "transcript"},
             {footer->signInButton(), "sign in"},
             {omniBox->sandboxPill(), "sandbox pill"}}) {
      EXPECT_NE(std::find(stops.begin(), stops.end(), widget), stops.end())
          << what << " is not in the focus chain";
    }
  }
  QApplication::setPalette(testing::lightPalette());
  QCoreApplication::processEvents();

  // The footer's Sign in is a button to assistive technology, and Return opens its sheet.
  const auto* signIn = QAccessible::queryAccessibleInterface(footer->signInButton());
  EXPECT_EQ(signIn->role(), QAccessible::Button);
  EXPECT_EQ(signIn->text(QAccessible::Name), "Sign in");
  ASSERT_TRUE(tabTo(footer->signInButton()));
  press(Qt::Key_Return);
  auto* sheet = footer->signInSheets().sheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  sheet->reject();
  QCoreApplication::processEvents();

  // Settings: each tab chosen from the tab list by the arrows, then Tab once round. The
  // session, archived, gives the Sessions tab its buttons.
  bool isArchived = false;
  app->composition().sessions()->updateArchived(navigation->session()->id(), true,
                                                [&] { isArchived = true; });
  waitUntil([&] { return isArchived; }, "the archive");
  app->windows().settings().open();
  auto* settings = app->windows().settings().window();
  ASSERT_NE(settings, nullptr);
  settings->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
  auto* tabs = settings->sidebar();
  tabs->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  for (const auto& theme : testing::namedPalettes()) {
    SCOPED_TRACE(theme.name);
    // A new palette has the page made anew, once the change has reached it.
    const QWidget* page = settings->currentPage();
    const bool isNewPalette = QApplication::palette() != theme.palette;
    QApplication::setPalette(theme.palette);
    if (isNewPalette) {
      waitUntil([&] { return settings->currentPage() != page; }, "the page made anew");
    }
    tabs->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Home);
    for (std::size_t tab = 0; tab < allSettingsTabs.size(); ++tab) {
      ASSERT_EQ(settings->selectedTab(), allSettingsTabs[tab]);
      const auto pageControls = settings->currentPage()->findChildren<QWidget*>();
      const bool hasStops =
          std::any_of(pageControls.begin(), pageControls.end(), [](const QWidget* control) {
            return control->isVisibleTo(control->window()) && control->isEnabled() &&
                   (control->focusPolicy() & Qt::TabFocus) != 0;
          });
      const auto stops =
          walkMarks(*settings, tabs, QString("tab-settings-%1-%2").arg(theme.name).arg(tab));
      EXPECT_EQ(!stops.empty(), hasStops) << "Tab goes from the tab list to the page's controls";
      ASSERT_EQ(focused(), tabs);
      press(Qt::Key_Down);
    }
  }
  const QWidget* page = settings->currentPage();
  const bool isNewPalette = QApplication::palette() != testing::lightPalette();
  QApplication::setPalette(testing::lightPalette());
  if (isNewPalette) {
    waitUntil([&] { return settings->currentPage() != page; }, "the page made anew");
  }

  // The key sheet a vendor's card opens, its custom endpoint shown: every stop shows its mark
  // too, and nothing that does nothing is a stop.
  tabs->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Home);
  auto* keySheet = openOpenAIKeySheet(*settings);
  ASSERT_NE(keySheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(keySheet));
  auto* keyField = keySheet->findChild<QLineEdit*>("keyField");
  ASSERT_TRUE(tabToNamed("advancedButton"));
  press(Qt::Key_Space);
  keyField->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  const auto sheetStops = walkMarks(*keySheet, keyField, "tab-key-sheet");
  for (const char* name : {"revealButton", "getKeyLink", "advancedButton", "baseUrlField"}) {
    EXPECT_NE(std::find(sheetStops.begin(), sheetStops.end(), keySheet->findChild<QWidget*>(name)),
              sheetStops.end())
        << name << " is not in the focus chain";
  }
  EXPECT_EQ(
      std::count_if(sheetStops.begin(), sheetStops.end(),
                    [](QWidget* stop) { return dynamic_cast<QScrollArea*>(stop) != nullptr; }),
      0)
      << "the form's scroll area is no stop";
  keySheet->reject();
}

TEST(WindowKeyboardTest, TheSettingsWindowIsExposedAsAWindow) {
  ComposedApp composed;
  composed.windows->settings().open();
  auto* settings = composed.windows->settings().window();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(settings)->role(), QAccessible::Window);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(settings)->text(QAccessible::Name),
            "Brivel Settings");
}

}  // namespace
}  // namespace brivel::app
