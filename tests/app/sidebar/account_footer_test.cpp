/*
 * Drives the sidebar footer from its sign-in button to the account label, and checks what the
 * person sees at each step. In the flow tests a click opens the sheet, a provider button has a
 * page opened, and a link passed to the fixture's deep links brings the code back. The account
 * then turns that code into a user, which closes the sheet and fills the footer. The order
 * matters: a link is accepted only after a start, and its code has to be approved first. The
 * footer tests need no backend: they set the user by hand or give no account at all.
 */
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/footer_sign_in_button.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/signin/login_panel_view.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app/signin/sign_in_sheet_presenter.hpp"
#include "app/signin/sign_in_test_support.hpp"
#include "app/windows/elided_label.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using signin_testing::expectWaiting;
using signin_testing::HandDrivenAccount;
using signin_testing::SignInFixture;

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so the full time
// is spent only when a test is about to fail.
constexpr int kWaitMs = test_support::kAnswerBoundMs;

/// Writes the sheet in each palette where screenshots are asked for.
void screenshotSheet(QWidget& sheet, const char* name) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    testing::saveScreenshot(sheet, folder, QString(name) + "-" + theme.name);
  }
  // The loop leaves the last theme's palette on the whole application; the light one is put back
  // so the rest of the test doesn't depend on whether pictures were asked for.
  QApplication::setPalette(testing::lightPalette());
}

/// A window holding a footer, as a sidebar would.
struct FooterWindow {
  // The window member is already constructed when this body runs, so the footer can take it as its
  // parent.
  explicit FooterWindow(SignInServices services) {
    footer = new AccountFooter([] {}, std::move(services), &window);
    window.resize(280, 40);
    window.show();
  }
  // Clicks the footer's button and hands back whatever sheet the footer then has, null if none
  // opened. The sheet must open without blocking, since a modal loop run inside the click would
  // keep this from returning.
  [[nodiscard]] SignInSheet* openSheet() const {
    QTest::mouseClick(footer->signInButton(), Qt::LeftButton);
    return footer->signInSheets().sheet();
  }

  QWidget window;
  // Owned by the window through Qt's parent link; it is valid as long as this struct is.
  AccountFooter* footer = nullptr;
};

TEST(SignInSheetFlow, FooterSignsInThroughTheSheetAndTheBrowsersCallback) {
  SignInFixture fixture;
  FooterWindow host(fixture.services);
  EXPECT_TRUE(host.footer->signInButton()->isVisible());
  EXPECT_FALSE(host.footer->accountLabel()->isVisible());

  auto* sheet = host.openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_GE(sheet->minimumWidth(), 360);
  EXPECT_GE(sheet->minimumHeight(), 240);
  EXPECT_EQ(sheet->frame()->titleLabel()->text(), "Sign in to Brivel");
  // A second click leaves the one sheet.
  EXPECT_EQ(host.openSheet(), sheet);

  auto* panel = sheet->loginPanel();
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->googleButton(), Qt::LeftButton);
  // Starting: both buttons wait, only Google's shows its spinner.
  EXPECT_FALSE(panel->appleButton()->isEnabled());
  EXPECT_FALSE(panel->googleButton()->isEnabled());
  EXPECT_TRUE(panel->googleButton()->isSubmitting());
  EXPECT_FALSE(panel->appleButton()->isSubmitting());
  // The page opens some time after the click, so the checks above see the starting state and those
  // below the state once the browser has taken over, when the buttons work again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.openedPages.empty(); }, kWaitMs));
  EXPECT_EQ(fixture.openedPages.size(), 1U);
  EXPECT_TRUE(panel->googleButton()->isEnabled());
  // Approval comes before the link that carries the code. A code the backend doesn't know ends in
  // an error instead, as the forged one does further down.
  fixture.approveLastPage("code-1");

  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=code-1");
  expectWaiting(*sheet);

  // The sheet may be hidden or already destroyed once it closes, and the guarded pointer turns
  // null in the second case. Either counts as closed, and the result is read only while the sheet
  // still exists.
  QPointer<SignInSheet> watched(sheet);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull() || !watched->isVisible(); }, kWaitMs));
  EXPECT_EQ(watched ? watched->result() : QDialog::Accepted, QDialog::Accepted);
  // The sheet closes as soon as the user is known; the account finishes after that.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !fixture.account->isHandlingAuthCallback().value(); }, kWaitMs));
  EXPECT_FALSE(host.footer->signInButton()->isVisible());
  EXPECT_TRUE(host.footer->accountLabel()->isVisible());
  EXPECT_EQ(host.footer->accountLabel()->fullText(), "u@example.com");
  EXPECT_EQ(fixture.status.appError.value(), std::nullopt);
  // The provider is remembered after a completed sign-in; the failed callback further down leaves
  // this preference empty.
  EXPECT_EQ(runtime::readLastSignInProvider(*fixture.preferences),
            runtime::LastSignInProvider::google);
}

// Both refusals are checked straight after the link is handled, with no wait, so they have to be
// decided within that call.
TEST(SignInSheetFlow, CallbacksNobodyAskedForAreRefused) {
  SignInFixture fixture;
  FooterWindow host(fixture.services);
  auto* sheet = host.openSheet();
  ASSERT_NE(sheet, nullptr);

  // Another program opens the link while the sheet is up but before any start.
  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=planted");
  EXPECT_EQ(fixture.status.appError.value(),
            std::optional<std::string>("Auth callback failed: no sign-in was started in this app"));
  EXPECT_FALSE(fixture.account->isHandlingAuthCallback().value());
  EXPECT_NE(sheet->loginPanel(), nullptr);
  // No request at all: the link is turned away before its code reaches the backend.
  EXPECT_EQ(fixture.backend.requestCount(), 0);

  // One start takes one callback; the same link again is refused and exchanges nothing.
  QTest::mouseClick(sheet->loginPanel()->appleButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.openedPages.empty(); }, kWaitMs));
  fixture.approveLastPage("code-2");
  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=code-2");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !fixture.account->isHandlingAuthCallback().value(); }, kWaitMs));
  // The handling flag is also false when no callback has come, so its being false doesn't prove a
  // sign-in. The user does.
  ASSERT_TRUE(fixture.account->currentUser().value());
  // Counted once the first callback has finished, so a request made after this point could only
  // come from the repeated link.
  const auto exchanges = fixture.backend.requestCount();
  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=code-2");
  EXPECT_FALSE(fixture.account->isHandlingAuthCallback().value());
  EXPECT_EQ(fixture.backend.requestCount(), exchanges);
}

// Cancel dismisses only the sheet. The exchange belongs to the account, which the fixture keeps
// alive, so it runs to its end and the footer still gets its user.
TEST(SignInSheetFlow, CancelWhileWaitingClosesTheSheetAndTheSignInStillCompletes) {
  SignInFixture fixture;
  FooterWindow host(fixture.services);
  auto* sheet = host.openSheet();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->loginPanel()->googleButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.openedPages.empty(); }, kWaitMs));
  fixture.approveLastPage("code-3");
  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=code-3");
  expectWaiting(*sheet);
  EXPECT_TRUE(sheet->frame()->cancelButton()->isEnabled());

  QPointer<SignInSheet> watched(sheet);
  QTest::mouseClick(sheet->frame()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull() || !watched->isVisible(); }, kWaitMs));
  // Cancelling has to give the opposite result to a completed sign-in, although the user arrives
  // later in both.
  EXPECT_EQ(watched ? watched->result() : QDialog::Rejected, QDialog::Rejected);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return fixture.account->currentUser().value().has_value(); }, kWaitMs));
  EXPECT_EQ(host.footer->accountLabel()->fullText(), "u@example.com");
}

// After a button opened the browser the sheet says so and waits; a callback that fails comes
// back to a fresh panel that shows why, until the next start.
TEST(SignInSheetFlow, TheSheetWaitsForTheBrowserAndShowsAFailedCallbacksError) {
  SignInFixture fixture;
  FooterWindow host(fixture.services);
  auto* sheet = host.openSheet();
  sheet->resize(360, 300);
  EXPECT_FALSE(sheet->loginPanel()->browserNote()->isVisible());
  QTest::mouseClick(sheet->loginPanel()->appleButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.openedPages.empty(); }, kWaitMs));
  auto* panel = sheet->loginPanel();
  EXPECT_TRUE(panel->browserNote()->isVisible());
  EXPECT_FALSE(panel->errorLabel()->isVisible());
  // The buttons stay, for a browser the user closed.
  EXPECT_TRUE(panel->appleButton()->isEnabled());
  screenshotSheet(*sheet, "sign-in-browser-opened");

  // The backend never issued this code.
  fixture.deepLinks.handleUrlText("brivel://auth/callback?code=forged");
  expectWaiting(*sheet);
  // There may be no panel while the sheet waits, so the pointer is tested before its error label
  // is asked for.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return sheet->loginPanel() != nullptr && sheet->loginPanel()->errorLabel()->isVisible();
      },
      kWaitMs));
  // Fetched again because the failure brings a new panel; the pointer taken before the callback
  // must not be used from here on.
  panel = sheet->loginPanel();
  EXPECT_EQ(sheet->frame()->titleLabel()->text(), "Sign in to Brivel");
  EXPECT_TRUE(panel->errorLabel()->text().startsWith("Sign-in failed: ")) << panel->errorLabel()->text().toStdString();
  EXPECT_FALSE(panel->browserNote()->isVisible());
  ASSERT_TRUE(fixture.status.appError.value());
  // rfind with position 0 can match only at the start, so 0 means the text begins with this
  // prefix. The app's status and the sheet word the same failure differently.
  EXPECT_EQ(fixture.status.appError.value()->rfind("Auth callback failed: ", 0), 0U);
  EXPECT_EQ(fixture.account->currentUser().value(), std::nullopt);
  EXPECT_TRUE(sheet->isVisible());
  // Apple's button was clicked, yet nothing is stored: a start alone doesn't make a provider the
  // last one used.
  EXPECT_EQ(runtime::readLastSignInProvider(*fixture.preferences), std::nullopt);
  screenshotSheet(*sheet, "sign-in-callback-failed");

  // The next start forgets the failure and waits for the browser again.
  QTest::mouseClick(panel->googleButton(), Qt::LeftButton);
  // Apple's page is still in the list, so a check for a non-empty list would pass at once; the
  // second entry is Google's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.openedPages.size() == 2U; }, kWaitMs));
  EXPECT_FALSE(panel->errorLabel()->isVisible());
  EXPECT_TRUE(panel->browserNote()->isVisible());
}

// The address holds tags and an entity that rich text would swallow or decode. The full text is
// compared, since the visible text may be shortened to fit the narrow window.
TEST(SignInFooter, ShowsTheUsersEmailAsItsCharacters) {
  HandDrivenAccount account;
  FooterWindow host(account.services());
  const std::string email = "<b>eve</b>&amp;<img src=x>@example.com";
  account.currentUser.set(runtime::MeUserDTO{"user-1", email});
  EXPECT_EQ(host.footer->accountLabel()->fullText().toStdString(), email);
  EXPECT_EQ(host.footer->accountLabel()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(host.footer->signInButton()->isVisible());
  // No e-mail: the id stands in for it.
  account.currentUser.set(runtime::MeUserDTO{"user-2", std::nullopt});
  EXPECT_EQ(host.footer->accountLabel()->fullText(), "user-2");
  // Taking the user away has to bring the button back in the same footer, as after signing out.
  account.currentUser.set(std::nullopt);
  EXPECT_TRUE(host.footer->signInButton()->isVisible());
  EXPECT_FALSE(host.footer->accountLabel()->isVisible());
}

// With empty services the footer shows neither button nor label, and even a click sent to the
// hidden button opens no sheet.
TEST(SignInFooter, OffersNoSignInWithoutAnAccount) {
  FooterWindow host(SignInServices{});
  EXPECT_FALSE(host.footer->signInButton()->isVisible());
  EXPECT_FALSE(host.footer->accountLabel()->isVisible());
  EXPECT_EQ(host.openSheet(), nullptr);
}

}  // namespace
}  // namespace brivel::app
