#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_runtime/accounts/auth_change_event.hpp"
#include "app_runtime/accounts/backend_auth_client.hpp"
#include "app_runtime/accounts/backend_session.hpp"
#include "app_runtime/accounts/last_sign_in_provider.hpp"
#include "app_runtime/accounts/me_user_dto.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {

class Preferences;

/// The user's account with the hosted backend: who is signed in, the web sign-in, the
/// completion of a sign-in from the link the browser hands back, sign-out, and the
/// announcement of every session change to the rest of the app.
///
/// One per process, owned by the composition root through a shared_ptr. Every member is used
/// on the main thread; network work runs on a worker and reports back through a weak
/// reference. Session changes are handled one at a time, in the order the client reports them.
/// currentUser() changes the moment a user is taken from a session, so the model catalogue can
/// subscribe to it and offer the hosted route at once.
class Account : public std::enable_shared_from_this<Account> {
 public:
  using Completion = std::function<void()>;
  /// Hands each session change (or none) on; must call `done`, from any thread, when finished.
  using SessionChangedCallback =
      std::function<void(const std::optional<BackendSession>& session, Completion done)>;
  /// Runs after a user was taken from a session; must call `done` when finished.
  using RefreshedCallback = std::function<void(Completion done)>;
  /// The end of handleAuthCallback: null on success, else the client's error.
  using CallbackCompletion = std::function<void(std::exception_ptr error)>;

  [[nodiscard]] static std::shared_ptr<Account> create(std::shared_ptr<BackendAuthClient> client,
                                                       std::shared_ptr<Preferences> preferences,
                                                       MainExecutor main);
  ~Account();

  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  [[nodiscard]] const Observable<std::optional<MeUserDTO>>& currentUser() const {
    return currentUser_;
  }
  /// The text of the last failed sign-out, until a user is taken from a new session.
  [[nodiscard]] const Observable<std::optional<std::string>>& lastRefreshError() const {
    return lastRefreshError_;
  }
  [[nodiscard]] const Observable<bool>& isHandlingAuthCallback() const {
    return isHandlingAuthCallback_;
  }

  void setOnSessionChanged(SessionChangedCallback callback) {
    onSessionChanged_ = std::move(callback);
  }
  void setOnRefreshed(RefreshedCallback callback) { onRefreshed_ = std::move(callback); }

  /// Starts following the client's session changes, once per account; the first change
  /// reports the session restored at start (or none).
  void bootstrap();

  /// The sign-in page to open in the browser. Throws the client's error.
  [[nodiscard]] std::string startAppleSignInWebFlow();
  [[nodiscard]] std::string startGoogleSignInWebFlow();

  /// Completes a sign-in from a "brivel://auth" link; `done` receives the client's error, if
  /// any, after isHandlingAuthCallback() has gone back to false.
  void handleAuthCallback(std::string url, CallbackCompletion done = {});

  /// Signs out everywhere; a failure shows in lastRefreshError() and keeps the user signed in.
  void signOut(Completion done = {});

 private:
  struct PendingAuthEvent {
    AuthChangeEvent event;
    std::optional<BackendSession> session;
  };

  Account(std::shared_ptr<BackendAuthClient> client, std::shared_ptr<Preferences> preferences,
          MainExecutor main);

  [[nodiscard]] std::string startWebFlow(BackendAuthClient::OAuthProvider provider,
                                         LastSignInProvider remembered);
  void receiveAuthEvent(PendingAuthEvent event);
  void handleNextAuthEvent();
  void handleAuthEvent(const PendingAuthEvent& event, Completion done);
  void announce(const std::optional<BackendSession>& session, Completion next);
  void takeUser(const BackendSession& session, Completion next);
  // A continuation that may be called on any thread and runs `next` on the main thread while
  // this account exists.
  [[nodiscard]] Completion onMain(Completion next);

  std::shared_ptr<BackendAuthClient> client_;
  std::shared_ptr<Preferences> preferences_;
  MainExecutor main_;
  Observable<std::optional<MeUserDTO>> currentUser_;
  Observable<std::optional<std::string>> lastRefreshError_;
  Observable<bool> isHandlingAuthCallback_{false};
  std::optional<LastSignInProvider> pendingSignInProvider_;
  SessionChangedCallback onSessionChanged_;
  RefreshedCallback onRefreshed_;
  std::optional<BackendAuthClient::ListenerToken> authObserver_;
  std::deque<PendingAuthEvent> pendingAuthEvents_;
  bool isHandlingAuthEvent_ = false;
  // Last, so its thread is joined before the state above goes.
  BackgroundQueue worker_;
};

}  // namespace brivel::runtime
