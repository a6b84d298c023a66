#include "app/signin/login_panel_view.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/signin/google_g_logo_view.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/signin/sign_in_test_support.hpp"

namespace brivel::app {
namespace {

using runtime::LastSignInProvider;
using signin_testing::HandDrivenAccount;

TEST(LoginPanel, PutsTheProviderUsedLastFirstWithItsBadgeAndCaption) {
  testing::ensureApplication();
  struct Case {
    const char* name;
    std::optional<LastSignInProvider> last;
    std::vector<const char*> order;
  };
  for (const auto& item : {Case{"none", std::nullopt, {"appleSignInButton", "googleSignInButton"}},
                           Case{"google",
                                LastSignInProvider::google,
                                {"googleSignInButton", "lastUsedCaption", "appleSignInButton"}},
                           Case{"apple",
                                LastSignInProvider::apple,
                                {"appleSignInButton", "lastUsedCaption", "googleSignInButton"}}}) {
    SCOPED_TRACE(item.name);
    HandDrivenAccount account;
    account.lastProvider = item.last;
    LoginPanelView panel(account.services());
    panel.resize(320, 200);
    panel.show();
    std::vector<std::string> shown;
    for (auto* widget : panel.shownItems()) shown.push_back(widget->objectName().toStdString());
    EXPECT_EQ(shown, std::vector<std::string>(item.order.begin(), item.order.end()));
    EXPECT_EQ(panel.appleButton()->isLastUsed(), item.last == LastSignInProvider::apple);
    EXPECT_EQ(panel.googleButton()->isLastUsed(), item.last == LastSignInProvider::google);
    EXPECT_EQ(panel.appleButton()->height(), SignInProviderButton::kHeight);
    EXPECT_EQ(panel.appleButton()->width(), panel.width());
  }
}

TEST(LoginPanel, StoredProviderThatNamesNeitherReadsAsNone) {
  signin_testing::SignInFixture fixture;
  fixture.preferences->setString("brivel.lastSignInProvider", "bogus");
  LoginPanelView panel(fixture.services);
  EXPECT_TRUE(panel.caption()->isHidden());
  EXPECT_FALSE(panel.appleButton()->isLastUsed());
  fixture.preferences->setString("brivel.lastSignInProvider", "google");
  LoginPanelView again(fixture.services);
  EXPECT_TRUE(again.googleButton()->isLastUsed());
}

TEST(LoginPanel, FailedStartShowsTheErrorAsPlainTextAndTheNextStartClearsIt) {
  testing::ensureApplication();
  HandDrivenAccount account;
  const std::string failure = "<b>Sign-in</b> failed: <a href=\"https://evil.example\">retry</a>";
  account.start = [&](auto) -> std::string { throw std::runtime_error(failure); };
  LoginPanelView panel(account.services());
  panel.show();
  QTest::mouseClick(panel.appleButton(), Qt::LeftButton);
  EXPECT_TRUE(panel.appleButton()->isSubmitting());
  EXPECT_FALSE(panel.googleButton()->isSubmitting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.errorLabel()->isVisible(); }));
  EXPECT_EQ(panel.errorLabel()->text().toStdString(), failure);
  EXPECT_EQ(panel.errorLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(panel.appleButton()->isEnabled());
  EXPECT_TRUE(panel.googleButton()->isEnabled());
  EXPECT_FALSE(panel.appleButton()->isSubmitting());
  EXPECT_TRUE(account.openedPages.empty());

  // The error stays under the banner, and the next start clears it before it runs.
  account.isHandlingAuthCallback.set(true);
  EXPECT_TRUE(panel.banner()->isVisible());
  EXPECT_TRUE(panel.errorLabel()->isVisible());
  EXPECT_FALSE(panel.appleButton()->isVisible());
  account.isHandlingAuthCallback.set(false);
  account.start = [](auto) { return std::string("https://sign-in.example/google"); };
  QTest::mouseClick(panel.googleButton(), Qt::LeftButton);
  EXPECT_FALSE(panel.errorLabel()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !account.openedPages.empty(); }));
  EXPECT_EQ(account.openedPages, std::vector<std::string>{"https://sign-in.example/google"});
}

TEST(LoginPanel, PanelGoneBeforeItsStartRunsStartsNothing) {
  testing::ensureApplication();
  HandDrivenAccount account;
  int starts = 0;
  account.start = [&](auto) {
    ++starts;
    return std::string("https://sign-in.example/page");
  };
  {
    LoginPanelView panel(account.services());
    panel.show();
    QTest::mouseClick(panel.appleButton(), Qt::LeftButton);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(account.openedPages.empty());
}

TEST(SignInModalFrame, BuildsContentOnlyOutsideLoadingAndAfreshAfterIt) {
  testing::ensureApplication();
  int built = 0;
  int closed = 0;
  SignInModalScaffold frame(
      {.title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "L"}, [&] { ++closed; },
      [&](QWidget* parent) {
        ++built;
        return new QLabel("content", parent);
      });
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  EXPECT_EQ(built, 0);
  EXPECT_EQ(frame.content(), nullptr);
  EXPECT_TRUE(frame.loadingView()->isVisible());
  // The key presses the button, which clicks once it has shown itself pressed.
  QTest::keyClick(&frame, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }));
  QTest::mouseClick(frame.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(closed, 2);

  frame.setState({.title = "T", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 1);
  QPointer<QWidget> first(frame.content());
  frame.setState({.title = "T2", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 1) << "the content stays while the frame is not loading";
  EXPECT_EQ(frame.titleLabel()->text(), "T2");
  frame.setState({.title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "L2"});
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(frame.loadingLabel()->text(), "L2");
  frame.setState({.title = "T", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 2);
  EXPECT_FALSE(frame.loadingView()->isVisible());
}

TEST(SignInModalFrame, LongSubtitleWrapsAndTheHeaderGrows) {
  testing::ensureApplication();
  const auto heightWith = [](const QString& subtitle) {
    SignInModalScaffold frame({.title = "T", .subtitle = subtitle, .loadingLabel = "L"}, {},
                              [](QWidget* parent) { return new QWidget(parent); });
    frame.setFixedWidth(360);
    frame.show();
    return frame.subtitleLabel()->heightForWidth(frame.subtitleLabel()->width());
  };
  const int oneLine = heightWith("Short.");
  const int wrapped =
      heightWith(QString("A subtitle that is far too long for one line. ").repeated(4));
  EXPECT_GT(wrapped, 2 * oneLine);
}

TEST(GoogleGMark, TakesItsSquareAndDrawsInsideIt) {
  testing::ensureApplication();
  for (const int size : {0, 16, 48}) {
    SCOPED_TRACE(size);
    GoogleGLogoView mark(size);
    EXPECT_EQ(mark.size(), QSize(size, size));
  }
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GoogleGLogoView::paint(painter, QRectF(0, 0, 48, 48));
  }
  // The ring is drawn, the centre left of the crossbar stays clear, the corners stay empty.
  EXPECT_GT(qAlpha(image.pixel(4, 24)), 0);
  EXPECT_GT(qAlpha(image.pixel(44, 24)), 0);
  EXPECT_EQ(qAlpha(image.pixel(16, 24)), 0);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace brivel::app
