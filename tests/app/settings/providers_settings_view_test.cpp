#include "app/settings/providers_settings_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "app/core/providers_settings_texts.hpp"
#include "app/platform/with_application.hpp"
#include "app/settings/byok_config_sheet.hpp"
#include "app/settings/cli_integration_setup_sheet.hpp"
#include "app/settings/settings_test_services.hpp"
#include "app/windows/elided_label.hpp"
#include "app_runtime/accounts/cli_integration_status.hpp"

namespace brivel::app {
namespace {

using runtime::APIKeyProvider;
using runtime::APIKeyValidation;
using runtime::CLIIntegrationProvider;

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

QString childText(QWidget* parent, const char* card, const char* name) {
  auto* cardWidget = parent->findChild<QWidget*>(card);
  if (cardWidget == nullptr) return "<no card>";
  auto* label = cardWidget->findChild<QLabel*>(name);
  if (label == nullptr) return "<none>";
  // A one-line detail may be shown shortened; its text is the whole one.
  if (const auto* elided = dynamic_cast<const ElidedLabel*>(label)) return elided->fullText();
  return label->text();
}

TEST(ProviderCardTexts, IntegrationDetailSaysWhatWasFound) {
  using Status = runtime::CLIIntegrationStatus;
  const struct {
    CLIIntegrationProvider provider;
    Status status;
    std::string detail;
  } cases[] = {
      {CLIIntegrationProvider::gemini, Status::disconnected(),
       "Use your Gemini Code Assist (free or paid) with Brivel."},
      {CLIIntegrationProvider::codex, {true, true, false, std::nullopt, std::nullopt},
       "~/.codex/auth.json"},
      {CLIIntegrationProvider::codex, {false, true, true, "a@b.c", "Pro"}, "Pro · a@b.c · Disabled"},
      {CLIIntegrationProvider::gemini, {false, true, true, std::nullopt, std::nullopt}, "Disabled"},
      {CLIIntegrationProvider::gemini, {true, true, false, "a@b.c", std::nullopt}, "a@b.c"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.detail);
    EXPECT_EQ(cliIntegrationCardDetail(testCase.provider, testCase.status), testCase.detail);
  }
}

TEST(ProviderCardTexts, KeyCardShowsErrorEndpointOrInvitation) {
  const std::optional<std::string> none;
  EXPECT_EQ(byokCardDetailLine(APIKeyProvider::openai, true, "https://x", none),
            "Custom endpoint · https://x");
  EXPECT_EQ(byokCardDetailLine(APIKeyProvider::openai, true, "", none), "Default endpoint");
  EXPECT_EQ(byokCardDetailLine(APIKeyProvider::openai, false, none, none),
            "Bring your own key from OpenAI.");
  EXPECT_EQ(byokCardDetailLine(APIKeyProvider::openai, true, "https://x", "Failed"), "Failed");

  EXPECT_EQ(byokCardStatus(true, 1, none), (CardStatus{"1 model", StatusTone::green}));
  EXPECT_EQ(byokCardStatus(true, 12, none), (CardStatus{"12 models", StatusTone::green}));
  EXPECT_EQ(byokCardStatus(true, 0, none), (CardStatus{"Configured", StatusTone::green}));
  EXPECT_EQ(byokCardStatus(false, 5, none), (CardStatus{"Not Set Up", StatusTone::secondary}));
  EXPECT_EQ(byokCardStatus(true, 5, "Failed"), (CardStatus{"Error", StatusTone::red}));
}

class ProvidersSettingsViewTest : public ::testing::Test, public testing::WithApplication {
 protected:
  SettingsServices services() {
    return {services_.apiKeys, services_.cliIntegrations, services_.catalog,
            services_.validator(), {}};
  }

  testing::SettingsTestServices services_;
};

TEST_F(ProvidersSettingsViewTest, CardsFollowTheServicesState) {
  services_.storeKey(APIKeyProvider::anthropic, "sk-ant-1");
  services_.storeKey(APIKeyProvider::openai, "sk-1", "https://gateway.example/v1");
  services_.storeKey(APIKeyProvider::google, "AIza-1");
  writeFile(services_.root / "home" / ".codex" / "auth.json", R"({"tokens":{"access_token":"x"}})");

  ProvidersSettingsView view(services());
  view.resize(620, 700);
  view.show();
  const struct {
    const char* card;
    const char* detail;
    const char* status;
  } rows[] = {
      {"key.anthropic", "Default endpoint", "1 model"},
      {"key.openai", "Custom endpoint · https://gateway.example/v1", "8 models"},
      {"key.google", "Default endpoint", "Configured"},
      {"key.openrouter", "Bring your own key from OpenRouter.", "Not Set Up"},
      {"integration.codex", "~/.codex/auth.json", "<none>"},
      {"integration.gemini", "Use your Gemini Code Assist (free or paid) with Brivel.",
       "Not Set Up"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.card);
    EXPECT_EQ(childText(&view, row.card, "detail"), QString::fromUtf8(row.detail));
    EXPECT_EQ(childText(&view, row.card, "status"), QString::fromUtf8(row.status));
  }
  EXPECT_EQ(view.findChild<QLabel*>("keysFooter")->text(), "Bring your own key.");

  // The switch of a found tool turns it off and says how to turn it on again.
  auto* codexSwitch = view.findChild<QWidget*>("integration.codex")->findChild<QCheckBox*>("switch");
  ASSERT_NE(codexSwitch, nullptr);
  EXPECT_TRUE(codexSwitch->isChecked());
  EXPECT_EQ(codexSwitch->toolTip(), "Disable for Brivel");
  codexSwitch->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(services_.cliIntegrations->disabledProviders(),
            std::set<CLIIntegrationProvider>{CLIIntegrationProvider::codex});
  auto* offSwitch = view.findChild<QWidget*>("integration.codex")->findChild<QCheckBox*>("switch");
  EXPECT_FALSE(offSwitch->isChecked());
  EXPECT_EQ(offSwitch->toolTip(), "Enable for Brivel");
  EXPECT_EQ(childText(&view, "integration.codex", "detail"), "Disabled");

  // A tool not set up opens its setup; a found one does not.
  QTest::mouseClick(view.findChild<QWidget*>("integration.codex"), Qt::LeftButton);
  EXPECT_EQ(view.activeSheet(), std::nullopt);
  QTest::mouseClick(view.findChild<QWidget*>("integration.gemini"), Qt::LeftButton);
  EXPECT_EQ(view.activeSheet(), "integration.gemini");
  ASSERT_NE(view.integrationSheet(), nullptr);
  view.integrationSheet()->reject();

  // A failing store shows on the vendor's card and, verbatim, in the section's footer.
  services_.keychain->setFailing(true);
  bool stored = false;
  services_.apiKeys->setKey(APIKeyProvider::openrouter, "<b>sk-or-1</b>", [&] { stored = true; });
  ASSERT_TRUE(services_.queue.runUntil([&] { return stored; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(childText(&view, "key.openrouter", "status"), "Error");
  const auto footer = view.findChild<QLabel*>("keysFooter");
  EXPECT_TRUE(footer->text().startsWith("Failed to save API key for OpenRouter: "));
  EXPECT_EQ(footer->textFormat(), Qt::PlainText);
  EXPECT_EQ(childText(&view, "key.openrouter", "detail"), footer->text());
  EXPECT_FALSE(footer->text().contains("sk-or-1")) << "no error text holds the key";
}

TEST_F(ProvidersSettingsViewTest, KeySheetPastesVerifiesAndSavesThroughItsWidgets) {
  ProvidersSettingsView view(services());
  view.resize(620, 700);
  view.show();
  QTest::mouseClick(view.findChild<QWidget*>("key.openai"), Qt::LeftButton);
  ASSERT_EQ(view.activeSheet(), "key.openai");
  BYOKConfigSheet* sheet = view.keySheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_GE(sheet->minimumWidth(), 540);
  EXPECT_GE(sheet->minimumHeight(), 420);
  auto* keyField = sheet->findChild<QLineEdit*>("keyField");
  auto* verify = sheet->findChild<QPushButton*>("verifyButton");
  auto* save = sheet->findChild<QPushButton*>("saveButton");
  auto* feedback = sheet->findChild<QLabel*>("feedbackText");
  EXPECT_EQ(save->text(), "Save");
  EXPECT_FALSE(verify->isEnabled());
  EXPECT_FALSE(sheet->findChild<QPushButton*>("removeButton")->isVisible());
  EXPECT_EQ(keyField->echoMode(), QLineEdit::Password);

  QApplication::clipboard()->setText("  Bearer sk-pasted \n");
  keyField->setFocus();
  QTest::keyClick(keyField, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(keyField->text(), "sk-pasted");
  QTest::keyClick(keyField, Qt::Key_Space);
  EXPECT_EQ(keyField->text(), "sk-pasted") << "a space typed at the end goes at once";

  auto* reveal = sheet->findChild<QToolButton*>("revealButton");
  EXPECT_EQ(reveal->toolTip(), "Show key");
  reveal->click();
  EXPECT_EQ(keyField->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(reveal->toolTip(), "Hide key");
  EXPECT_EQ(keyField->text(), "sk-pasted");

  auto* endpoint = sheet->findChild<QWidget*>("baseUrlField");
  EXPECT_FALSE(endpoint->isVisible());
  sheet->findChild<QPushButton*>("advancedButton")->click();
  EXPECT_TRUE(endpoint->isVisible());
  EXPECT_EQ(sheet->findChild<QLineEdit*>("baseUrlField")->placeholderText(),
            "https://api.openai.com/v1");

  verify->click();
  ASSERT_EQ(services_.checks.size(), 1U);
  EXPECT_EQ(services_.checks[0].key, "sk-pasted");
  EXPECT_EQ(services_.checks[0].baseUrl, std::nullopt);
  EXPECT_EQ(feedback->text(), "Verifying with OpenAI…");
  EXPECT_FALSE(verify->isEnabled());
  EXPECT_FALSE(save->isEnabled());
  ASSERT_TRUE(services_.answer(APIKeyValidation::valid({"gpt-one", "gpt-two", "gpt-three"}),
                               [&] { return verify->isEnabled(); }));
  EXPECT_EQ(feedback->text(), "Verified · 3 models accessible.");
  EXPECT_EQ(sheet->findChild<QLabel*>("previewTitle")->text(), "Models routed via your key (3)");
  EXPECT_TRUE(sheet->findChild<QLabel*>("previewTitle")->isVisible());
  EXPECT_FALSE(services_.apiKeys->configured().value().contains(APIKeyProvider::openai));

  save->click();
  ASSERT_TRUE(services_.answer(APIKeyValidation::valid({"gpt-one", "gpt-two", "gpt-three"}),
                               [&] { return !view.activeSheet().has_value(); }));
  EXPECT_EQ(services_.apiKeys->readKey(APIKeyProvider::openai), "sk-pasted");
  QCoreApplication::processEvents();
  EXPECT_EQ(childText(&view, "key.openai", "status"), "3 models");
  EXPECT_EQ(childText(&view, "key.openai", "detail"), "Default endpoint");
}

// While a key is checked its buttons are disabled; the focus waits and comes back where it was,
// and Return saves from every stop of the sheet (a browser opens only for the key page's link).
TEST_F(ProvidersSettingsViewTest, KeySheetReturnSavesFromEveryStopAndTheFocusOutlastsAVerify) {
  services_.storeKey(APIKeyProvider::openai, "sk-stored");
  std::vector<std::string> opened;
  auto withBrowser = services();
  withBrowser.openBrowser = [&](const std::string& address) { opened.push_back(address); };
  ProvidersSettingsView view(withBrowser);
  view.show();
  view.openKeySheet(APIKeyProvider::openai);
  BYOKConfigSheet* sheet = view.keySheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QApplication::setActiveWindow(sheet);
  auto* keyField = sheet->findChild<QLineEdit*>("keyField");
  auto* verify = sheet->findChild<QPushButton*>("verifyButton");
  auto* save = sheet->findChild<QPushButton*>("saveButton");
  auto* getKey = sheet->findChild<QPushButton*>("getKeyLink");
  ASSERT_TRUE(keyField->hasFocus());
  QTest::keyClicks(keyField, "-new");

  verify->setFocus(Qt::TabFocusReason);
  QTest::keyClick(verify, Qt::Key_Space);
  ASSERT_EQ(services_.checks.size(), 1U);
  EXPECT_FALSE(verify->isEnabled());
  EXPECT_NE(QApplication::focusWidget(), getKey) << "the focus does not wander off";
  ASSERT_TRUE(services_.answer(APIKeyValidation::valid({"gpt-one"}),
                               [&] { return verify->isEnabled(); }));
  EXPECT_EQ(QApplication::focusWidget(), verify) << "the focus is back where it was";
  EXPECT_TRUE(save->isEnabled());

  // Return, wherever the focus is, saves: a check that cannot decide stores the key anyway and
  // leaves the sheet open for the next stop.
  std::vector<QWidget*> stops;
  keyField->setFocus(Qt::TabFocusReason);
  for (int presses = 0; presses < 20; ++presses) {
    stops.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == keyField) break;
  }
  for (auto* stop : {getKey, verify, save, sheet->findChild<QPushButton*>("removeButton"),
                     sheet->findChild<QPushButton*>("cancelButton"),
                     sheet->findChild<QPushButton*>("advancedButton")}) {
    EXPECT_NE(std::find(stops.begin(), stops.end(), stop), stops.end())
        << stop->objectName().toStdString() << " is a stop";
  }
  int saved = 0;
  for (auto* stop : stops) {
    SCOPED_TRACE(stop->objectName().toStdString());
    const auto key = "sk-saved-" + std::to_string(++saved);
    sheet->model().editKey(key);
    ASSERT_TRUE(save->isEnabled());
    stop->setFocus(Qt::TabFocusReason);
    const auto checks = services_.checks.size();
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_EQ(services_.checks.size(), checks + 1) << "Return saved";
    ASSERT_TRUE(services_.answer(APIKeyValidation::unverified("Unexpected response."),
                                 [&] { return !sheet->model().state().value().isBusy; }));
    EXPECT_EQ(services_.apiKeys->readKey(APIKeyProvider::openai), key);
    // Back where it was; from Save, disabled now that nothing differs, to the key.
    EXPECT_EQ(QApplication::focusWidget(), stop == save ? keyField : stop);
  }
  EXPECT_TRUE(opened.empty()) << "Return never opens the key page";

  // The link opens the vendor's page through the browser the app hands it.
  getKey->setFocus(Qt::TabFocusReason);
  QTest::keyClick(getKey, Qt::Key_Space);
  EXPECT_EQ(opened, std::vector<std::string>{"https://platform.openai.com/api-keys"});
}

TEST_F(ProvidersSettingsViewTest, KeySheetPreviewsRoutedModelsAndRemovesAfterConfirming) {
  services_.storeKey(APIKeyProvider::openai, "sk-stored", "https://gateway.example/v1");
  ProvidersSettingsView view(services());
  view.show();
  view.openKeySheet(APIKeyProvider::openai);
  BYOKConfigSheet* sheet = view.keySheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLineEdit*>("keyField")->text(), "sk-stored");
  EXPECT_FALSE(sheet->findChild<QWidget*>("baseUrlField")->isVisible())
      << "a stored endpoint waits behind the closed disclosure";
  EXPECT_EQ(sheet->findChild<QPushButton*>("saveButton")->text(), "Update");
  EXPECT_FALSE(sheet->findChild<QPushButton*>("saveButton")->isEnabled());
  EXPECT_EQ(sheet->findChild<QLabel*>("subtitle")->text(),
            "Bring your own key — direct to OpenAI.");
  EXPECT_EQ(sheet->findChild<QLabel*>("previewTitle")->text(), "Models routed via your key (8)");
  EXPECT_TRUE(sheet->findChild<QLabel*>("previewLine")->text().endsWith(" · …and 2 more"));

  sheet->findChild<QPushButton*>("removeButton")->click();
  auto* confirmation = sheet->findChild<QMessageBox*>("removeConfirmation");
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), "Remove OpenAI API key?");
  confirmation->findChild<QPushButton*>("confirmRemoveButton")->click();
  ASSERT_TRUE(services_.queue.runUntil([&] { return !view.activeSheet().has_value(); }));
  EXPECT_FALSE(services_.apiKeys->configured().value().contains(APIKeyProvider::openai));
  QCoreApplication::processEvents();
  EXPECT_EQ(childText(&view, "key.openai", "status"), "Not Set Up");
}

}  // namespace
}  // namespace brivel::app
