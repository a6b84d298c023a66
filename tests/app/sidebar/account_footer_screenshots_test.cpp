// Pictures of the sign-in sheet and the sidebar's footer for a person to look at, written only
// when BRIVEL_APP_SHOTS names a folder; nothing here compares pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPropertyAnimation>
#include <QTest>
#include <stdexcept>

#include "app/platform/screenshot_support.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/signin/login_panel_view.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app/signin/sign_in_test_support.hpp"
#include "app/windows/cross_fade.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using signin_testing::HandDrivenAccount;

// Each palette gets its own account and its own widgets, built after the palette is set. The inner
// scopes destroy one state's widgets before the next are built, and the account, declared outside
// them, outlives them all.
TEST(SignInScreenshots, SheetStatesAndFooter) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    const QString suffix = QString("-") + theme.name;
    HandDrivenAccount account;
    account.lastProvider = runtime::LastSignInProvider::google;
    {
      SignInSheet sheet(account.services());
      sheet.resize(360, 300);
      sheet.show();
      testing::saveScreenshot(sheet, folder, "sign-in-idle" + suffix);

      // Swapped in after the idle picture, so the click below fails at the start without a server.
      // The angle brackets in the message let a person see in the picture how the error label
      // treats markup.
      account.start = [](auto) -> std::string {
        throw std::runtime_error("Sign-in failed: the server could not be reached <b>(502)</b>.");
      };
      QTest::mouseClick(sheet.loginPanel()->appleButton(), Qt::LeftButton);
      // If the error never shows, the test ends here rather than writing a picture under a name
      // that promises one.
      ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.loginPanel()->errorLabel()->isVisible(); }, test_support::kAnswerBoundMs));
      testing::saveScreenshot(sheet, folder, "sign-in-error" + suffix);

      // The waiting state is set by hand, with no callback behind it. It is cleared again after
      // the picture because the panel built next shares this account and has to start outside that
      // state.
      account.isHandlingAuthCallback.set(true);
      testing::saveScreenshot(sheet, folder, "sign-in-waiting" + suffix);
      account.isHandlingAuthCallback.set(false);
    }
    {
      // The panel on its own keeps its place while a callback is handled: the banner and the
      // buttons cross-fade, caught here half way.
      LoginPanelView panel(account.services());
      panel.setAutoFillBackground(true);
      panel.resize(320, 110);
      panel.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
      account.isHandlingAuthCallback.set(true);
      // Moving the animation's clock by hand picks the frame: half of the duration gives the
      // middle of the fade, and the full duration below gives its end, without sleeping for
      // either.
      panel.handlingFade().animation()->setCurrentTime(CrossFade::kDurationMs / 2);
      testing::saveScreenshot(panel, folder, "sign-in-panel-fading" + suffix);
      panel.handlingFade().animation()->setCurrentTime(CrossFade::kDurationMs);
      testing::saveScreenshot(panel, folder, "sign-in-panel-banner" + suffix);
      account.isHandlingAuthCallback.set(false);
    }
    {
      QWidget window;
      window.resize(280, 34);
      // The window is passed as the parent, so the footer needs no delete of its own.
      auto* footer = new AccountFooter([] {}, account.services(), &window);
      footer->resize(280, 34);
      window.show();
      testing::saveScreenshot(window, folder, "footer-signed-out" + suffix);
      // The footer already on screen has to follow the change of user; it isn't rebuilt between
      // the two pictures.
      account.currentUser.set(
          runtime::MeUserDTO{"user-1", "a.rather.long.address.for.a.person@example.com"});
      testing::saveScreenshot(window, folder, "footer-signed-in" + suffix);
      account.currentUser.set(std::nullopt);
    }
  }
  // The palette belongs to the whole application, so a default one is put back for tests that run
  // later in the same process.
  QApplication::setPalette(QPalette());
}

}  // namespace
}  // namespace brivel::app
