#include "app/settings/cli_integration_setup_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "app/core/cli_integration_setup_model.hpp"
#include "app/platform/with_application.hpp"
#include "app/settings/command_row.hpp"
#include "app/settings/providers_settings_view.hpp"
#include "app/settings/settings_test_services.hpp"

namespace brivel::app {
namespace {

using runtime::CLIIntegrationProvider;

class CLIIntegrationSetupSheetTest : public ::testing::Test, public testing::WithApplication {
 protected:
  void writeCodexLogin() {
    const auto path = services_.root / "home" / ".codex" / "auth.json";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << R"({"tokens":{"access_token":"x"}})";
  }
  ProvidersSettingsView& view() {
    if (!view_) {
      view_ = std::make_unique<ProvidersSettingsView>(SettingsServices{
          services_.apiKeys, services_.cliIntegrations, services_.catalog, services_.validator(),
          {}});
      view_->show();
    }
    return *view_;
  }
  static QString text(QWidget* sheet, const char* name) {
    return sheet->findChild<QLabel*>(name)->text();
  }

  testing::SettingsTestServices services_;
  std::unique_ptr<ProvidersSettingsView> view_;
};

TEST_F(CLIIntegrationSetupSheetTest, DisclaimerMustBeAcceptedBeforeTheSteps) {
  QTest::mouseClick(view().findChild<QWidget*>("integration.codex"), Qt::LeftButton);
  auto* sheet = view().integrationSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(view().activeSheet(), "integration.codex");
  EXPECT_GE(sheet->minimumWidth(), 540);
  EXPECT_EQ(text(sheet, "sheetTitle"), "Sign in with Codex CLI");
  EXPECT_EQ(text(sheet, "sheetSubtitle"), "Use your ChatGPT Plus or Pro with Brivel via Codex CLI.");
  EXPECT_EQ(text(sheet, "disclaimerIntro"),
            "This is an unofficial integration, not affiliated with or endorsed by OpenAI. By "
            "using this feature:");
  EXPECT_EQ(sheet->findChildren<QLabel*>("bullet").size(), 5);

  auto* proceed = sheet->findChild<QPushButton*>("continueButton");
  EXPECT_FALSE(proceed->isEnabled());
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(sheet->model().state().value().stage, CLIIntegrationSetupState::Stage::disclaimer);
  auto* box = sheet->findChild<QCheckBox*>("acceptBox");
  box->click();
  EXPECT_TRUE(proceed->isEnabled());
  box->click();
  EXPECT_FALSE(proceed->isEnabled());
  box->click();
  proceed->click();
  EXPECT_EQ(sheet->model().state().value().stage, CLIIntegrationSetupState::Stage::setup);
  const auto commands = sheet->findChildren<QWidget*>("commandRow");
  ASSERT_EQ(commands.size(), 2);
  EXPECT_EQ(text(sheet, "credentialLocation"), "~/.codex/auth.json");
  EXPECT_FALSE(sheet->findChild<QWidget*>("verifyError")->isVisible());

  commands[0]->findChild<QToolButton*>("copyButton")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "npm i -g @openai/codex");
  EXPECT_TRUE(dynamic_cast<CommandRow*>(commands[0])->isCopied());
  EXPECT_EQ(commands[0]->findChild<QToolButton*>("copyButton")->toolTip(), "Copied");
  EXPECT_EQ(commands[1]->findChild<QToolButton*>("copyButton")->toolTip(), "Copy");
}

TEST_F(CLIIntegrationSetupSheetTest, VerifySaysWhatIsWrongAndClosesOnceTheLoginIsUsable) {
  view().openIntegrationSheet(CLIIntegrationProvider::codex);
  auto* sheet = view().integrationSheet();
  sheet->model().setAccepted(true);
  sheet->model().proceed();
  sheet->findChild<QPushButton*>("verifySetupButton")->click();
  auto* error = sheet->findChild<QLabel*>("verifyError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(),
            "Couldn't find ~/.codex/auth.json. Did you run `codex login` after installing?");
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  sheet->findChild<QPushButton*>("backButton")->click();
  sheet->model().proceed();
  EXPECT_TRUE(error->isVisible()) << "going back and on keeps the last failure";

  // A login that is there but switched off is said to be switched off, not missing.
  writeCodexLogin();
  services_.cliIntegrations->setDisabled(CLIIntegrationProvider::codex, true);
  sheet->model().verify();
  EXPECT_EQ(error->text(),
            "Found ~/.codex/auth.json, but Codex CLI is switched off for Brivel. Turn it on with "
            "its switch in Providers.");
  EXPECT_TRUE(services_.cliIntegrations->disabledProviders().contains(CLIIntegrationProvider::codex))
      << "the check leaves the switch alone";

  services_.cliIntegrations->setDisabled(CLIIntegrationProvider::codex, false);
  QPointer<CLIIntegrationSetupSheet> closing = sheet;
  sheet->model().verify();
  EXPECT_FALSE(closing->isVisible());
  EXPECT_EQ(view().activeSheet(), std::nullopt);
  QCoreApplication::processEvents();
  auto* codexSwitch = view().findChild<QWidget*>("integration.codex")->findChild<QCheckBox*>("switch");
  ASSERT_NE(codexSwitch, nullptr) << "the card shows the found tool with its switch";
  EXPECT_TRUE(codexSwitch->isChecked());
}

TEST_F(CLIIntegrationSetupSheetTest, GeminiNamesItsOwnVendorCommandsAndFile) {
  CLIIntegrationSetupModel model(CLIIntegrationProvider::gemini, services_.cliIntegrations,
                                 services_.catalog);
  EXPECT_EQ(model.headerTitle(), "Gemini CLI");
  EXPECT_EQ(model.headerSubtitle(),
            "Use your Gemini Code Assist (free or paid) with Brivel via Gemini CLI.");
  EXPECT_EQ(model.disclaimerBullets()[1], "Your data is sent to Google's servers via Gemini CLI.");
  EXPECT_EQ(model.setupStep1Intro(),
            "Install Node.js 20+, then install Gemini CLI and sign in (a browser window will "
            "open):");
  model.proceed();
  EXPECT_EQ(model.state().value().stage, CLIIntegrationSetupState::Stage::disclaimer);
  model.verify();
  EXPECT_EQ(model.state().value().verifyError,
            "Couldn't find ~/.gemini/oauth_creds.json. Did you run `gemini` after installing and "
            "complete the browser sign-in?");
  EXPECT_FALSE(model.state().value().isVerifying);
}

}  // namespace
}  // namespace brivel::app
