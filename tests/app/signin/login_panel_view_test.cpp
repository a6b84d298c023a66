/*
 * Drives real Qt widgets for the sign-in panel, the modal frame and the drawn G mark, then
 * compares what they show with what is expected. The panel tests feed it through a hand-driven
 * account: the test sets the remembered provider, the start function and the callback flag, and
 * reads back the pages opened. Starts run later from the event loop, so a test checks the
 * immediate effect of a click first and then waits for the outcome. Fades are stepped by setting
 * the animation's time by hand, and must be finished before the widget tree is compared with its
 * earlier state.
 */
#include "app/signin/login_panel_view.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/signin/google_g_logo_view.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/signin/sign_in_test_support.hpp"
#include "app/windows/cross_fade.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using runtime::LastSignInProvider;
using signin_testing::HandDrivenAccount;

/// The opacity of the picture of the old look that `fade` lays over its widget, `ms` into it.
double oldLookOpacityAt(const CrossFade& fade, int ms) {
  // Setting the time by hand makes the animation compute its value for that moment, so the test
  // needs no real waiting. The cast result is used unchecked: call this only while a fade is
  // running and its picture carries an opacity effect.
  fade.animation()->setCurrentTime(ms);
  return dynamic_cast<QGraphicsOpacityEffect*>(fade.picture()->graphicsEffect())->opacity();
}

/// Runs `fade` to its end and lets the picture go.
void finishFade(const CrossFade& fade) {
  fade.animation()->setCurrentTime(CrossFade::kDurationMs);
  // Objects released with deleteLater stay alive until an event loop handles their deletion, and a
  // test body runs none by itself. Sending those events here lets callers expect a null picture
  // and animation right afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Keeps the order the panel reports, so comparing the result also checks the position of the items
// and not just their presence.
std::vector<std::string> shownNames(const LoginPanelView& panel) {
  std::vector<std::string> names;
  for (auto* widget : panel.shownItems()) names.push_back(widget->objectName().toStdString());
  return names;
}

TEST(LoginPanel, PutsTheProviderUsedLastFirstWithItsBadgeAndCaption) {
  testing::ensureApplication();
  struct Case {
    const char* name;
    std::optional<LastSignInProvider> last;
    std::vector<const char*> order;
  };
  // With no remembered provider, Apple leads and there is no caption. With Google remembered, the
  // list becomes Google, caption, Apple, so the caption sits directly under the button it
  // describes.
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
    // An empty optional equals no provider, so in the "none" case both comparisons are false and
    // neither button may carry the badge.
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
  // The panel is never shown here, so isVisible would be false for any child. isHidden tells
  // whether the caption itself is hidden, which is what this case needs to know.
  EXPECT_TRUE(panel.caption()->isHidden());
  EXPECT_FALSE(panel.appleButton()->isLastUsed());
  fixture.preferences->setString("brivel.lastSignInProvider", "google");
  // A second panel is built after the preference changes. The first one is not asked again, so
  // this test makes no promise that a living panel follows the store.
  LoginPanelView again(fixture.services);
  EXPECT_TRUE(again.googleButton()->isLastUsed());
}

TEST(LoginPanel, FailedStartShowsTheErrorAsPlainTextAndTheNextStartClearsIt) {
  testing::ensureApplication();
  HandDrivenAccount account;
  const std::string failure = "<b>Sign-in</b> failed: <a href=\"https://evil.example\">retry</a>";
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // returning void.
  account.start = [&](auto) -> std::string { throw std::runtime_error(failure); };
  LoginPanelView panel(account.services());
  panel.show();
  QTest::mouseClick(panel.appleButton(), Qt::LeftButton);
  // No events have been handled since the click, so this is the state the click itself sets: the
  // pressed provider is busy and the other is not.
  EXPECT_TRUE(panel.appleButton()->isSubmitting());
  EXPECT_FALSE(panel.googleButton()->isSubmitting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.errorLabel()->isVisible(); }, test_support::kAnswerBoundMs));
  EXPECT_EQ(panel.errorLabel()->text().toStdString(), failure);
  // The label's text would equal the message even if it were rendered as markup, so the format has
  // to be checked separately to show that the tags appear literally.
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
  // Checked before the event loop runs again, which proves that the click clears the old error
  // rather than the later success.
  EXPECT_FALSE(panel.errorLabel()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !account.openedPages.empty(); }, test_support::kAnswerBoundMs));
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
    // The inner scope destroys the panel while its start is still waiting in the event queue.
    LoginPanelView panel(account.services());
    panel.show();
    QTest::mouseClick(panel.appleButton(), Qt::LeftButton);
  }
  // Gives a queued start its chance to run. Without this, a count of zero would prove nothing,
  // because the start would not have been due yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(account.openedPages.empty());
}

TEST(LoginPanel, BannerAndButtonsCrossFadeWhenTheCallbackStartsAndEnds) {
  testing::ensureApplication();
  HandDrivenAccount account;
  LoginPanelView panel(account.services());
  panel.resize(320, 200);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // A reference to the panel's own fade, so the checks below see the current picture and animation
  // after every switch.
  const auto& fade = panel.handlingFade();
  // Baseline for detecting leftovers: once a fade has finished, the panel must hold the same
  // number of labels as before it.
  const auto labelsBefore = panel.findChildren<QLabel*>().size();

  for (const bool handling : {true, false}) {
    SCOPED_TRACE(handling ? "the callback starts" : "the callback ends");
    account.isHandlingAuthCallback.set(handling);
    // The new items stand at once; the old look fades out over them.
    EXPECT_EQ(shownNames(panel),
              (handling ? std::vector<std::string>{"signingInBanner"}
                        : std::vector<std::string>{"appleSignInButton", "googleSignInButton"}));
    ASSERT_NE(fade.animation(), nullptr);
    EXPECT_EQ(fade.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade.animation()->duration(), 200);
    ASSERT_NE(fade.picture(), nullptr);
    EXPECT_TRUE(fade.picture()->isVisible());
    EXPECT_EQ(fade.picture()->size(), panel.size());
    // The picture covers the whole panel, so it must let the mouse through to the new items
    // beneath it.
    EXPECT_TRUE(fade.picture()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Ease-in-out: slow at first, half way at half time, gone at the end.
    EXPECT_DOUBLE_EQ(oldLookOpacityAt(fade, 0), 1.0);
    // These bounds rule out a linear fade. At 50 of 200 ms it would give 0.75, below 0.8, and at
    // 150 ms it would give 0.25, above 0.2.
    EXPECT_GT(oldLookOpacityAt(fade, 50), 0.8);
    EXPECT_NEAR(oldLookOpacityAt(fade, 100), 0.5, 0.01);
    EXPECT_LT(oldLookOpacityAt(fade, 150), 0.2);
    finishFade(fade);
    EXPECT_EQ(fade.picture(), nullptr);
    EXPECT_EQ(fade.animation(), nullptr);
    EXPECT_EQ(panel.findChildren<QLabel*>().size(), labelsBefore) << "the picture is gone";
  }

  // A start, its spinner and its error change the panel without a fade.
  account.start = [](auto) -> std::string { throw std::runtime_error("offline"); };
  QTest::mouseClick(panel.appleButton(), Qt::LeftButton);
  // Checked here for the spinner, and again after the wait for the error, since the two changes
  // happen at different times.
  EXPECT_EQ(fade.animation(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.errorLabel()->isVisible(); }, test_support::kAnswerBoundMs));
  EXPECT_EQ(fade.animation(), nullptr);

  // A second switch during a fade starts over from the look on screen.
  account.isHandlingAuthCallback.set(true);
  const auto* first = fade.picture();
  // Called for its side effect: it moves the first fade to half way, where its picture is at about
  // 0.5. The next switch must then begin with a new picture at full opacity instead of carrying on
  // from there.
  oldLookOpacityAt(fade, 100);
  account.isHandlingAuthCallback.set(false);
  EXPECT_NE(fade.picture(), first);
  EXPECT_DOUBLE_EQ(oldLookOpacityAt(fade, 0), 1.0);
  finishFade(fade);
  EXPECT_EQ(panel.findChildren<QLabel*>().size(), labelsBefore);
  EXPECT_EQ(shownNames(panel),
            (std::vector<std::string>{"appleSignInButton", "googleSignInButton", "signInError"}));

  // Off screen there is no look to fade from: the switch is immediate.
  panel.hide();
  account.isHandlingAuthCallback.set(true);
  EXPECT_EQ(fade.animation(), nullptr);
  EXPECT_EQ(shownNames(panel), (std::vector<std::string>{"signingInBanner", "signInError"}));
}

TEST(SignInModalFrame, OnlyANewLabelDuringTheWaitCrossFades) {
  testing::ensureApplication();
  // The frame starts in its waiting state so that the loading label is on screen and has an old
  // look to fade from.
  SignInModalScaffold frame({.title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "L"},
                            {}, [](QWidget* parent) { return new QLabel("content", parent); });
  frame.resize(360, 300);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const auto& fade = frame.loadingLabelFade();

  const SignInModalScaffold::State waitingLonger{
      .title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "Almost done…"};
  frame.setState(waitingLonger);
  EXPECT_EQ(frame.loadingLabel()->text(), "Almost done…");
  ASSERT_NE(fade.animation(), nullptr);
  // The fade covers the label alone, not the whole frame.
  EXPECT_EQ(fade.picture()->size(), frame.loadingLabel()->size());
  EXPECT_NEAR(oldLookOpacityAt(fade, 100), 0.5, 0.01);
  finishFade(fade);
  EXPECT_EQ(fade.picture(), nullptr);

  // The steps run in order on the same frame, each starting from the state the last one left. The
  // second leaves the wait and the third enters it again, so both change the label together with
  // the loading state, and neither may fade.
  const struct {
    const char* name;
    SignInModalScaffold::State state;
  } unfaded[] = {
      {"the same label again", waitingLonger},
      {"the content comes back", {.title = "T", .subtitle = "S", .loadingLabel = "L2"}},
      {"the wait starts with a new label",
       {.title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "L3"}},
  };
  for (const auto& step : unfaded) {
    SCOPED_TRACE(step.name);
    frame.setState(step.state);
    EXPECT_EQ(fade.animation(), nullptr);
    EXPECT_EQ(frame.loadingLabel()->text(), step.state.loadingLabel);
  }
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, test_support::kAnswerBoundMs));
  // A mouse click reaches the callback before mouseClick returns, so the count is 2 at once, with
  // no wait as for the key.
  QTest::mouseClick(frame.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(closed, 2);

  frame.setState({.title = "T", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 1);
  // QPointer turns null when its widget is destroyed. The later check can therefore tell deletion
  // from mere hiding, without touching a dangling pointer.
  QPointer<QWidget> first(frame.content());
  frame.setState({.title = "T2", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 1) << "the content stays while the frame is not loading";
  EXPECT_EQ(frame.titleLabel()->text(), "T2");
  frame.setState({.title = "T", .subtitle = "S", .isLoading = true, .loadingLabel = "L2"});
  // No events are handled after setState, so the old content must already be destroyed when that
  // call returns.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(frame.loadingLabel()->text(), "L2");
  frame.setState({.title = "T", .subtitle = "S", .isLoading = false, .loadingLabel = "L"});
  EXPECT_EQ(built, 2);
  EXPECT_FALSE(frame.loadingView()->isVisible());
}

TEST(SignInModalFrame, LongSubtitleWrapsAndTheHeaderGrows) {
  testing::ensureApplication();
  // Each call builds a fresh frame at the same fixed width of 360, so the two heights differ only
  // because of the text. The frame is shown before measuring so that the label has its laid-out
  // width.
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
  // The repeated sentence makes 184 characters. Requiring more than twice the one-line height
  // means the text must wrap past a second line.
  EXPECT_GT(wrapped, 2 * oneLine);
}

TEST(GoogleGMark, TakesItsSquareAndDrawsInsideIt) {
  testing::ensureApplication();
  // Zero is the edge case: the mark must accept it and take an empty square.
  for (const int size : {0, 16, 48}) {
    SCOPED_TRACE(size);
    GoogleGLogoView mark(size);
    EXPECT_EQ(mark.size(), QSize(size, size));
  }
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it must be cleared for the alpha checks to mean
  // anything.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image's pixels are read.
    QPainter painter(&image);
    GoogleGLogoView::paint(painter, QRectF(0, 0, 48, 48));
  }
  // The ring is drawn, the centre left of the crossbar stays clear, the corners stay empty.
  EXPECT_GT(qAlpha(image.pixel(4, 24)), 0);
  // Row 24 is the middle of the 48-pixel square. Columns 4 and 44 each lie 20 from the centre, on
  // opposite sides, while column 16 falls in the gap between the left edge of the ring and the
  // centre.
  EXPECT_GT(qAlpha(image.pixel(44, 24)), 0);
  EXPECT_EQ(qAlpha(image.pixel(16, 24)), 0);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace brivel::app
