/*
 * Keeps the signed-in user in step with an auth client, whose changes arrive from two sides: calls
 * made here (a sign-in callback, a sign-out) and events the client reports. Blocking client calls
 * run on the worker and their results are posted to the main executor, where the account's state
 * is changed. Each change is first announced to the session listener, and only when that listener
 * continues is the current user set or cleared. Client events wait in a queue and are handled one
 * at a time, while callbacks hold the account weakly, so pending work does not keep it alive.
 */
#include "app_runtime/accounts/account.hpp"

#include <utility>

#include "app_runtime/support/preferences.hpp"
#include "app_runtime/support/preferences_error.hpp"

namespace brivel::runtime {

// The methods take weak_from_this(), which is empty unless a shared_ptr owns the object, so an
// account has to be made this way for its callbacks to reach it.
std::shared_ptr<Account> Account::create(std::shared_ptr<BackendAuthClient> client,
                                         std::shared_ptr<Preferences> preferences,
                                         MainExecutor main) {
  return std::shared_ptr<Account>(
      new Account(std::move(client), std::move(preferences), std::move(main)));
}

Account::Account(std::shared_ptr<BackendAuthClient> client,
                 std::shared_ptr<Preferences> preferences, MainExecutor main)
    : client_(std::move(client)), preferences_(std::move(preferences)), main_(std::move(main)) {}

Account::~Account() {
  // There is a listener to remove only if bootstrap() ran.
  if (authObserver_) client_->removeListener(*authObserver_);
}

void Account::bootstrap() {
  // The stored token marks the listener as registered, so a second call does not register another
  // and each event is queued once.
  if (authObserver_) return;
  authObserver_ = client_->onAuthStateChange(
      [weak = weak_from_this(), main = main_](AuthChangeEvent event,
                                              const std::optional<BackendSession>& session) {
        // The session comes by reference and the post may run after this call returns, so the
        // event takes its own copy along.
        main.post([weak, pending = PendingAuthEvent{event, session}]() mutable {
          if (const auto self = weak.lock()) self->receiveAuthEvent(std::move(pending));
        });
      });
}

std::string Account::startAppleSignInWebFlow() {
  return startWebFlow(BackendAuthClient::OAuthProvider::apple, LastSignInProvider::apple);
}

std::string Account::startGoogleSignInWebFlow() {
  return startWebFlow(BackendAuthClient::OAuthProvider::google, LastSignInProvider::google);
}

std::string Account::startWebFlow(BackendAuthClient::OAuthProvider provider,
                                  LastSignInProvider remembered) {
  // Asked for first: if this throws, the provider remembered from an earlier flow stays as it was.
  // Starting Apple and then Google leaves Google to be recorded.
  auto url = client_->signInURL(provider);
  pendingSignInProvider_ = remembered;
  return url;
}

void Account::handleAuthCallback(std::string url, CallbackCompletion done) {
  isHandlingAuthCallback_.set(true);
  // The job holds its own client and executor, so the exchange can finish even if the account goes
  // away meanwhile.
  worker_.post([client = client_, main = main_, weak = weak_from_this(), url = std::move(url),
                done = std::move(done)]() mutable {
    std::optional<BackendSession> session;
    std::exception_ptr error;
    try {
      session = client->exchangeCodeForSession(url);
    } catch (...) {
      // Carries any exception over to the main executor, where it is handed to the caller's
      // completion.
      error = std::current_exception();
    }
    main.post([weak, session = std::move(session), error, done = std::move(done)] {
      const auto self = weak.lock();
      if (!self) return;
      if (error) {
        // A failed exchange leaves the current user and the pending provider untouched, so a later
        // callback can still record that provider.
        self->isHandlingAuthCallback_.set(false);
        if (done) done(error);
        return;
      }
      self->announce(session, self->onMain([weak, session, done] {
        const auto account = weak.lock();
        if (!account) return;
        account->takeUser(*session, account->onMain([weak, done] {
          const auto finishing = weak.lock();
          if (!finishing) return;
          if (finishing->pendingSignInProvider_) {
            try {
              writeLastSignInProvider(*finishing->preferences_, finishing->pendingSignInProvider_);
            } catch (const PreferencesError&) {
              // Only the sign-in sheet's hint of the last provider is lost.
            }
            // Cleared even when the write failed, so a later callback without a new web flow does
            // not record this provider again.
            finishing->pendingSignInProvider_.reset();
          }
          finishing->isHandlingAuthCallback_.set(false);
          if (done) done(nullptr);
        }));
      }));
    });
  });
}

void Account::signOut(Completion done) {
  worker_.post(
      [client = client_, main = main_, weak = weak_from_this(), done = std::move(done)]() mutable {
        std::optional<std::string> failure;
        try {
          client->signOut();
        } catch (const std::exception& error) {
          failure = error.what();
        }
        main.post([weak, failure = std::move(failure), done = std::move(done)] {
          const auto self = weak.lock();
          if (!self) return;
          if (failure) {
            // The user stays signed in here; the completion carries no error, so the reason is
            // found only in lastRefreshError_.
            self->lastRefreshError_.set("Sign out failed: " + *failure);
            if (done) done();
            return;
          }
          self->announce(std::nullopt, self->onMain([weak, done] {
            const auto account = weak.lock();
            if (!account) return;
            account->currentUser_.set(std::nullopt);
            if (done) done();
          }));
        });
      });
}

void Account::receiveAuthEvent(PendingAuthEvent event) {
  pendingAuthEvents_.push_back(std::move(event));
  // While an event is in progress the new one only waits. A sign-in arriving during a sign-out's
  // announcement is handled after it, so the last event to arrive decides the final user.
  if (!isHandlingAuthEvent_) handleNextAuthEvent();
}

void Account::handleNextAuthEvent() {
  if (pendingAuthEvents_.empty()) {
    // Lets the next receiveAuthEvent() start the chain again.
    isHandlingAuthEvent_ = false;
    return;
  }
  isHandlingAuthEvent_ = true;
  auto event = std::move(pendingAuthEvents_.front());
  pendingAuthEvents_.pop_front();
  handleAuthEvent(event, onMain([weak = weak_from_this()] {
                    if (const auto self = weak.lock()) self->handleNextAuthEvent();
                  }));
}

// Every path has to end in `done` while the account lives, since that is what takes the next event
// off the queue.
void Account::handleAuthEvent(const PendingAuthEvent& event, Completion done) {
  switch (event.event) {
    case AuthChangeEvent::initialSession:
    case AuthChangeEvent::signedIn:
    case AuthChangeEvent::tokenRefreshed:
      announce(event.session, onMain([weak = weak_from_this(), session = event.session, done] {
                 const auto self = weak.lock();
                 if (!self) return;
                 // An initial event may carry no session: the listener is told so, but the current
                 // user is left as it is.
                 if (!session) {
                   done();
                   return;
                 }
                 self->takeUser(*session, done);
               }));
      return;
    case AuthChangeEvent::signedOut:
    case AuthChangeEvent::userDeleted:
      announce(std::nullopt, onMain([weak = weak_from_this(), done] {
                 const auto self = weak.lock();
                 if (!self) return;
                 self->currentUser_.set(std::nullopt);
                 done();
               }));
      return;
    case AuthChangeEvent::passwordRecovery:
    case AuthChangeEvent::userUpdated:
    case AuthChangeEvent::mfaChallengeVerified:
      done();
      return;
  }
  // Keeps the queue moving for a value that matches none of the cases.
  done();
}

// With no listener `next` runs at once; otherwise the listener owns it and has to call it, or the
// sign-in, sign-out or event waiting on it does not go on.
void Account::announce(const std::optional<BackendSession>& session, Completion next) {
  if (!onSessionChanged_) {
    next();
    return;
  }
  onSessionChanged_(session, std::move(next));
}

void Account::takeUser(const BackendSession& session, Completion next) {
  currentUser_.set(MeUserDTO{session.user.id, session.user.email});
  // A completed sign-in or token refresh also wipes an older message, such as that of a failed
  // sign-out.
  lastRefreshError_.set(std::nullopt);
  if (!onRefreshed_) {
    next();
    return;
  }
  onRefreshed_(std::move(next));
}

// Wraps a step so that a listener may finish on whatever thread it likes: the step is posted to
// the main executor and is skipped if the account is gone by then.
Account::Completion Account::onMain(Completion next) {
  return [main = main_, weak = weak_from_this(), next = std::move(next)] {
    main.post([weak, next] {
      if (const auto self = weak.lock()) next();
    });
  };
}

}  // namespace brivel::runtime
