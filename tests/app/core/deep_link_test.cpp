/*
 * Checks how link text is parsed and how the intake then routes it by scheme and host, to the
 * sign-in callback or to the settings window, with refusals and failures shown through AppStatus.
 * The fixture replaces the auth step and the signed-in start-up with lambdas that record their
 * calls. A callback is accepted only after noteSignInStarted(), and accepting it uses that
 * permission up. The auth result then decides between the start-up step and an error, and an older
 * error is cleared only when the start-up reports that it is done.
 */
#include "app/core/deep_link.hpp"

#include <gtest/gtest.h>

#include "app/core/app_status.hpp"
#include "app/core/deep_link_intake.hpp"

namespace brivel::app {
namespace {

TEST(DeepLink, ParsesSchemeHostAndPathAndLogsNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::string log;
  };
  // The log form is scheme, "://", host and path, with a missing part left empty: "/no/scheme"
  // logs as ":///no/scheme". User info, query and fragment are dropped, as they can carry secrets
  // such as the code.
  for (const auto& item : {
           Case{"brivel://auth/callback?code=secret#frag", "brivel", "auth", "/callback",
                "brivel://auth/callback"},
           Case{"brivel://auth", "brivel", "auth", "", "brivel://auth"},
           Case{"brivel:/only/path", "brivel", std::nullopt, "/only/path", "brivel:///only/path"},
           Case{"brivel:///x", "brivel", std::nullopt, "/x", "brivel:///x"},
           Case{"https://user:pw@example.com/p?q", "https", "example.com", "/p",
                "https://example.com/p"},
           Case{"/no/scheme", std::nullopt, std::nullopt, "/no/scheme", ":///no/scheme"},
       }) {
    SCOPED_TRACE(item.text);
    const auto link = DeepLink::parse(item.text);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme, item.scheme);
    EXPECT_EQ(link->host, item.host);
    EXPECT_EQ(link->path, item.path);
    EXPECT_EQ(link->logDescription(), item.log);
    // The full text is kept, query included, because the auth step is handed the whole URL.
    EXPECT_EQ(link->url, item.text);
  }
}

TEST(DeepLink, RefusesWhatIsNotAUrl) {
  // In order: empty text, a space in the path, a newline, a scheme that starts with a digit, a
  // space in the scheme, and a link 14 characters over the limit.
  for (const std::string& text : {std::string(), std::string("brivel://auth/a b"),
                                 std::string("brivel://auth/\n"), std::string("1x://auth"),
                                 std::string("br ivel://auth"),
                                 "brivel://auth/" + std::string(DeepLink::kMaxLength, 'a')}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(DeepLink::parse(text));
  }
  EXPECT_TRUE(DeepLink::parse("brivel://auth/" + std::string(DeepLink::kMaxLength - 14, 'a')));
}

class DeepLinkIntakeTest : public ::testing::Test {
 protected:
  DeepLinkIntakeTest()
      : intake_(
            status_,
            [this](const std::string& url, DeepLinkIntake::AuthDone done) {
              // Answers before the call returns, so handle() comes back with the auth result
              // already applied. An empty authResult_ means success, a text is the failure reason.
              callbacks_.push_back(url);
              done(authResult_);
            },
            [this](std::function<void()> done) {
              // Keeps the completion instead of running it, so a test can look at the state
              // between the sign-in and the end of the start-up.
              ++signedIn_;
              signedInDone_ = std::move(done);
            }) {}

  /// Hands `text` over and returns what was logged.
  std::string handle(const std::string& text) {
    ::testing::internal::CaptureStderr();
    intake_.handleUrlText(text);
    return ::testing::internal::GetCapturedStderr();
  }

  AppStatus status_;
  std::vector<std::string> callbacks_;
  std::optional<std::string> authResult_;
  int signedIn_ = 0;
  std::function<void()> signedInDone_;
  // Declared last, so the status and the members its lambdas write to are built before it and
  // destroyed after it.
  DeepLinkIntake intake_;
};

TEST_F(DeepLinkIntakeTest, UnservedLinksSetTheAppErrorAndAreLoggedFirst) {
  struct Case {
    const char* link;
    const char* error;
  };
  for (const auto& item : {Case{"brivel://settings/x", "Unknown deep link host: settings"},
                           Case{"brivel:/x", "Unknown deep link host: nil"},
                           Case{"brivel://AUTHX", "Unknown deep link host: AUTHX"},
                           Case{"BRIVELX://auth", "Ignoring unsupported deep link: BRIVELX"},
                           Case{"HTTPS://auth", "Ignoring unsupported deep link: HTTPS"},
                           Case{"/auth", "Ignoring unsupported deep link: nil"}}) {
    SCOPED_TRACE(item.link);
    // A sign-in is pending in each round, so the refusal must come from the link itself and not
    // from the rule that a callback needs a started sign-in.
    intake_.noteSignInStarted();
    const auto log = handle(item.link);
    EXPECT_NE(log.find("[macapp] handleDeepLink: "), std::string::npos) << log;
    EXPECT_EQ(status_.appError.value(), std::optional<std::string>(item.error));
  }
  EXPECT_TRUE(callbacks_.empty());
}

TEST_F(DeepLinkIntakeTest, SettingsLinkOpensTheSettingsWindowAtTheNamedTab) {
  std::vector<std::optional<SettingsTab>> opened;
  intake_.setSettingsOpener([&](std::optional<SettingsTab> tab) { opened.push_back(tab); });
  // Schemes and hosts are compared without regard to case, as URLs define them.
  for (const auto* link :
       {"brivel://settings", "brivel://settings/providers", "brivel://settings//sessions",
        "brivel://settings/x", "BRIVEL://settings", "Brivel://SETTINGS/providers"}) {
    (void)handle(link);
  }
  // No tab and an unknown tab both open the window with nullopt, and the doubled slash before
  // "sessions" does not hide the name.
  EXPECT_EQ(opened, (std::vector<std::optional<SettingsTab>>{
                        std::nullopt, SettingsTab::providers, SettingsTab::sessions, std::nullopt,
                        std::nullopt, SettingsTab::providers}));
  EXPECT_EQ(status_.appError.value(), std::nullopt);
  EXPECT_TRUE(callbacks_.empty());
}

TEST_F(DeepLinkIntakeTest, CallbackIsTakenOnlyForASignInThisRunStarted) {
  // An older, unrelated error is set first; the refused callback must replace it.
  status_.appError.set("Default workspace setup failed: x");
  // Nobody started a sign-in: the link cannot sign the user in.
  handle("brivel://auth/callback?code=planted");
  EXPECT_TRUE(callbacks_.empty());
  EXPECT_EQ(status_.appError.value(),
            std::optional<std::string>("Auth callback failed: no sign-in was started in this app"));

  intake_.noteSignInStarted();
  const auto log = handle("brivel://auth/callback?code=good");
  EXPECT_EQ(log.find("code=good"), std::string::npos);  // the query is never logged
  ASSERT_EQ(callbacks_.size(), 1u);
  EXPECT_EQ(callbacks_[0], "brivel://auth/callback?code=good");
  EXPECT_EQ(signedIn_, 1);
  // The error stays until the signed-in start-up has reloaded the sessions.
  EXPECT_TRUE(status_.appError.value().has_value());
  // Calling an empty std::function throws, so the test stops here if the start-up step never ran.
  ASSERT_TRUE(signedInDone_);
  signedInDone_();
  EXPECT_EQ(status_.appError.value(), std::nullopt);

  // A scheme and host in capitals name the same callback.
  intake_.noteSignInStarted();
  handle("BRIVEL://Auth/callback?code=again");
  ASSERT_EQ(callbacks_.size(), 2u);
  EXPECT_EQ(callbacks_[1], "BRIVEL://Auth/callback?code=again");

  // One callback per sign-in: a replay is refused.
  handle("brivel://auth/callback?code=good");
  EXPECT_EQ(callbacks_.size(), 2u);
  EXPECT_FALSE(intake_.isSignInPending());
}

TEST_F(DeepLinkIntakeTest, FailedSignInReportsTheError) {
  // Makes the auth step report a failure: the start-up must not run, and the reason is shown
  // behind a fixed prefix.
  authResult_ = "the code expired";
  intake_.noteSignInStarted();
  handle("brivel://auth/callback?code=old");
  EXPECT_EQ(signedIn_, 0);
  EXPECT_EQ(status_.appError.value(),
            std::optional<std::string>("Auth callback failed: the code expired"));
}

TEST_F(DeepLinkIntakeTest, TextThatIsNotAUrlIsDroppedWithOneLine) {
  const auto log = handle("not a url");
  // The whole output is compared, so this also shows that the handed text is not logged. Unlike a
  // refused link, it leaves the app error alone.
  EXPECT_EQ(log, "[deeplink] no URL in the handed link\n");
  EXPECT_EQ(status_.appError.value(), std::nullopt);
}

}  // namespace
}  // namespace brivel::app
