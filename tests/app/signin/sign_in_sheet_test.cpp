/*
 * Drives the sign-in sheet through the observables of a HandDrivenAccount, with no backend.
 * Setting the current user or the callback flag moves the sheet between its waiting view and its
 * login panel, and the checks follow without a wait, so the sheet has to react within the set call
 * itself. The services hold pointers into the account, which is therefore declared before the
 * sheet or presenter and outlives it.
 */
#include "app/signin/sign_in_sheet.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/signin/login_panel_view.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/signin/sign_in_sheet_presenter.hpp"
#include "app/signin/sign_in_test_support.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using signin_testing::expectWaiting;
using signin_testing::HandDrivenAccount;

TEST(SignInSheetStates, FollowTheAccountAndClosesOnlyOnANewUser) {
  testing::ensureApplication();
  HandDrivenAccount account;
  account.currentUser.set(runtime::MeUserDTO{"user-1", "a@example.com"});
  QWidget window;
  window.show();
  SignInSheetPresenter presenter(account.services(), window);
  presenter.open();
  auto* sheet = presenter.sheet();
  ASSERT_NE(sheet, nullptr);
  // Opened while signed in: it waits, and the user present at the start closes nothing.
  expectWaiting(*sheet);

  // Signing out turns it back to the panel without closing it.
  account.currentUser.set(std::nullopt);
  EXPECT_NE(sheet->loginPanel(), nullptr);
  EXPECT_TRUE(sheet->isVisible());

  // The flag alone, with no user signed in, is enough to make the sheet wait.
  account.isHandlingAuthCallback.set(true);
  expectWaiting(*sheet);
  account.isHandlingAuthCallback.set(false);
  EXPECT_NE(sheet->loginPanel(), nullptr);

  // Another user arriving closes it.
  account.currentUser.set(runtime::MeUserDTO{"user-2", std::nullopt});
  EXPECT_FALSE(sheet->isVisible());
}

TEST(SignInSheetStates, EachReturnFromWaitingBuildsAFreshPanel) {
  testing::ensureApplication();
  HandDrivenAccount account;
  // The services read this function when the flow starts, so the click below ends in an error
  // instead of a page.
  account.start = [](auto) -> std::string { throw std::runtime_error("boom"); };
  SignInSheet sheet(account.services());
  // A label counts as visible only if its window is shown; without this the wait for the error
  // would time out.
  sheet.show();
  QTest::mouseClick(sheet.loginPanel()->appleButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.loginPanel()->errorLabel()->isVisible(); }, test_support::kAnswerBoundMs));
  account.isHandlingAuthCallback.set(true);
  // Waiting leaves no panel, so the checks below fetch the panel again instead of keeping a
  // pointer.
  account.isHandlingAuthCallback.set(false);
  ASSERT_NE(sheet.loginPanel(), nullptr);
  EXPECT_FALSE(sheet.loginPanel()->errorLabel()->isVisible());
  EXPECT_TRUE(sheet.loginPanel()->appleButton()->isEnabled());
}

TEST(SignInSheetStates, EscapeClosesTheSheetWhileWaiting) {
  testing::ensureApplication();
  HandDrivenAccount account;
  // Set before the sheet exists, so the sheet must take up the flag's present value, not just
  // later changes.
  account.isHandlingAuthCallback.set(true);
  SignInSheet sheet(account.services());
  sheet.show();
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, test_support::kAnswerBoundMs));
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace brivel::app
