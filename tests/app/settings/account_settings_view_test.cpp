#include "app/settings/account_settings_view.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/platform/with_application.hpp"
#include "app/settings/account_identity.hpp"
#include "app/signin/sign_in_sheet.hpp"
#include "app/signin/sign_in_test_support.hpp"

namespace brivel::app {
namespace {

using runtime::MeUserDTO;

TEST(AccountIdentity, TitleComesFromTheEmailsFirstPiece) {
  const struct {
    std::optional<MeUserDTO> user;
    std::string title;
  } cases[] = {
      {std::nullopt, "Brivel"},
      {MeUserDTO{"u1", std::nullopt}, "Brivel"},
      {MeUserDTO{"u1", "alice@example.com"}, "Alice"},
      {MeUserDTO{"u1", "@example.com"}, "Example.com"},
      {MeUserDTO{"u1", "x@"}, "X"},
      {MeUserDTO{"u1", "@"}, "Brivel"},
      {MeUserDTO{"u1", "JOHN.DOE@example.com"}, "John.doe"},
      {MeUserDTO{"u1", "anna maria@example.com"}, "Anna Maria"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.title);
    EXPECT_EQ(identityTitle(testCase.user), testCase.title);
  }
}

class AccountSettingsViewTest : public ::testing::Test, public testing::WithApplication {
 protected:
  AccountBinding binding() {
    return {&signIn_.currentUser, &error_,
            [this](std::function<void()> done) {
              ++signOuts_;
              pendingSignOut_ = std::move(done);
            },
            signIn_.services()};
  }
  static QString text(QWidget& view, const char* name) {
    return view.findChild<QLabel*>(name)->text();
  }

  signin_testing::HandDrivenAccount signIn_;
  runtime::Observable<std::optional<MeUserDTO>>& user_ = signIn_.currentUser;
  runtime::Observable<std::optional<std::string>> error_;
  int signOuts_ = 0;
  std::function<void()> pendingSignOut_;
};

TEST_F(AccountSettingsViewTest, SignedOutOffersSignInAndASignInClosesTheSheet) {
  AccountSettingsView view(binding());
  view.show();
  EXPECT_EQ(text(view, "identityTitle"), "Brivel");
  EXPECT_EQ(text(view, "identitySubtitle"), "Local Account");
  EXPECT_TRUE(view.findChild<QLabel*>("signInChevron")->isVisible());
  EXPECT_FALSE(view.findChild<QPushButton*>("signOutButton")->isVisible());

  QTest::mouseClick(view.findChild<QWidget*>("identityRow"), Qt::LeftButton);
  QPointer<SignInSheet> sheet = view.signInSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_NE(sheet->loginPanel(), nullptr);
  EXPECT_GE(sheet->minimumWidth(), 360);
  EXPECT_GE(sheet->minimumHeight(), 240);

  user_.set(MeUserDTO{"user-1", "alice@example.com"});
  EXPECT_FALSE(sheet->isVisible()) << "completing sign-in closes the sheet";
  EXPECT_EQ(text(view, "identityTitle"), "Alice");
  EXPECT_EQ(text(view, "identitySubtitle"), "alice@example.com");
  EXPECT_FALSE(view.findChild<QLabel*>("signInChevron")->isVisible());
  EXPECT_TRUE(view.findChild<QPushButton*>("signOutButton")->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet, nullptr);
  QTest::mouseClick(view.findChild<QWidget*>("identityRow"), Qt::LeftButton);
  EXPECT_EQ(view.signInSheet(), nullptr) << "a signed-in row is no button";
}

TEST_F(AccountSettingsViewTest, TheSignInRowIsAButtonThatTabReachesAndSpaceOrReturnOpens) {
  AccountSettingsView view(binding());
  view.resize(520, 360);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QApplication::setActiveWindow(&view);
  auto* row = view.findChild<QWidget*>("identityRow");
  // A button to assistive technology too, which can press it.
  auto* accessible = QAccessible::queryAccessibleInterface(row);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Sign In");
  EXPECT_EQ(accessible->text(QAccessible::Description), "Brivel, Local Account");
  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_NE(view.signInSheet(), nullptr);
  view.signInSheet()->close();
  QCoreApplication::processEvents();
  QApplication::setActiveWindow(&view);

  QTest::keyClick(view.windowHandle(), Qt::Key_Tab);
  ASSERT_TRUE(row->hasFocus()) << "Tab reaches the sign-in row";
  if (const auto folder = qEnvironmentVariable("BRIVEL_APP_SHOTS"); !folder.isEmpty()) {
    view.grab().save(folder + "/account-sign-in-row-focused.png");
  }
  for (const auto key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
    QTest::keyClick(view.windowHandle(), key);
    QPointer<SignInSheet> sheet = view.signInSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(&view);
    row->setFocus();
  }

  // Signed in, the row is no button, for the keyboard either.
  user_.set(MeUserDTO{"user-1", "alice@example.com"});
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.findChild<QPushButton*>("signOutButton")->hasFocus()) << "the focus moves on";
  EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(accessible->role(), QAccessible::Button);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Alice");
  EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::pressAction()));
}

TEST_F(AccountSettingsViewTest, WhereTheAppOffersNoSignInTheRowOffersNone) {
  auto account = binding();
  account.signIn = {};
  AccountSettingsView view(account);
  view.show();
  EXPECT_EQ(text(view, "identitySubtitle"), "Local Account");
  EXPECT_FALSE(view.findChild<QLabel*>("signInChevron")->isVisible());
  QTest::mouseClick(view.findChild<QWidget*>("identityRow"), Qt::LeftButton);
  EXPECT_EQ(view.signInSheet(), nullptr);
}

TEST_F(AccountSettingsViewTest, SignOutAsksFirstAndStaysDisabledWhileItRuns) {
  user_.set(MeUserDTO{"user-1", std::nullopt});
  AccountSettingsView view(binding());
  view.show();
  EXPECT_EQ(text(view, "identityTitle"), "Brivel");
  EXPECT_EQ(text(view, "identitySubtitle"), "Local Account");
  auto* signOut = view.findChild<QPushButton*>("signOutButton");

  signOut->click();
  auto* confirmation = view.findChild<QMessageBox*>("signOutConfirmation");
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), "Sign out of Brivel?");
  confirmation->button(QMessageBox::Cancel)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(signOuts_, 0);

  signOut->click();
  view.findChild<QMessageBox*>("signOutConfirmation")
      ->findChild<QPushButton*>("confirmSignOutButton")
      ->click();
  EXPECT_EQ(signOuts_, 1);
  EXPECT_FALSE(signOut->isEnabled());
  error_.set("Sign out failed: <b>backend down</b>");
  pendingSignOut_();
  EXPECT_TRUE(signOut->isEnabled());
  auto* error = view.findChild<QLabel*>("accountError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_TRUE(error->text().endsWith("Sign out failed: <b>backend down</b>"));
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace brivel::app
