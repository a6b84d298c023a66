#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app_runtime/accounts/auth_change_event.hpp"
#include "app_runtime/accounts/backend_config.hpp"
#include "app_runtime/accounts/backend_session.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::platform {
class HttpClient;
class Keychain;
}  // namespace brivel::platform

namespace brivel::runtime {

/// The hosted backend's authentication, our own small client: the web sign-in address with
/// PKCE, the exchange of the link that comes back for a session, refresh of the tokens before
/// they expire, sign-out, and a stream of session changes. The session is kept in the keychain
/// so a signed-in user stays signed in across restarts.
///
/// One per process, created by the composition root and shared with the account holder.
/// Thread-safe. exchangeCodeForSession() and signOut() block on the network, so callers run
/// them off the main thread. A worker thread of its own restores the session, refreshes it and
/// delivers the change events, one at a time and in order.
class BackendAuthClient {
 public:
  enum class OAuthProvider { apple, google };
  /// Called on the client's worker thread; must not block for long.
  using Listener =
      std::function<void(AuthChangeEvent event, const std::optional<BackendSession>& session)>;
  using ListenerToken = std::uint64_t;

  struct Options {
    BackendConfig config;
    /// The keychain item holding the session.
    std::string keychainService = "app.brivel.account";
    std::string keychainAccount = "session";
    /// How long before its expiry a session is refreshed.
    std::chrono::seconds refreshMargin = std::chrono::seconds(60);
    /// The wait before another attempt when a refresh could not reach the backend.
    std::chrono::seconds retryDelay = std::chrono::seconds(15);
    /// The limit of each request to the backend.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  };

  BackendAuthClient(Options options, std::shared_ptr<platform::HttpClient> http,
                    std::shared_ptr<platform::Keychain> keychain);
  ~BackendAuthClient();

  BackendAuthClient(const BackendAuthClient&) = delete;
  BackendAuthClient& operator=(const BackendAuthClient&) = delete;

  /// The provider's sign-in page for the browser, redirecting to the website's callback page.
  /// Starts a sign-in flow: the one pending flow of this run, replacing an earlier one.
  [[nodiscard]] std::string signInURL(OAuthProvider provider);

  /// Completes the pending sign-in with the link the browser handed back ("brivel://auth?...")
  /// and returns the new session, which is kept and reported as signedIn. Throws
  /// BackendAuthError when no sign-in of this run is pending (a link from elsewhere), the link
  /// carries no code or an error, or the backend refuses the code. A flow completes once; a
  /// refused code leaves it pending.
  [[nodiscard]] BackendSession exchangeCodeForSession(std::string_view callbackURL);

  /// Ends the session everywhere (global scope) and reports signedOut. Throws
  /// BackendAuthError when the backend cannot be reached or refuses; the session then stays.
  void signOut();

  /// Adds a listener. Its first event is initialSession with the session restored from the
  /// keychain (or none); each later event is one change.
  [[nodiscard]] ListenerToken onAuthStateChange(Listener listener);
  void removeListener(ListenerToken token);

  [[nodiscard]] std::optional<BackendSession> currentSession() const;

 private:
  using Task = std::function<void()>;

  void run(const std::stop_token& stop);
  void restoreSession();
  void refreshSession(const BackendSession& session);
  void adoptSession(const std::optional<BackendSession>& session);
  void emit(AuthChangeEvent event, std::optional<BackendSession> session);
  void enqueue(Task task);
  [[nodiscard]] BackendSession requestSession(std::string_view grantType, const std::string& body);

  const Options options_;
  const std::shared_ptr<platform::HttpClient> http_;
  const std::shared_ptr<platform::Keychain> keychain_;
  // Cancelled on destruction, so a transfer of the worker ends at once.
  platform::CancellationSignal signal_;

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<BackendSession> session_;
  std::optional<std::string> pendingVerifier_;
  std::map<ListenerToken, std::shared_ptr<Listener>> listeners_;
  ListenerToken nextToken_ = 1;
  std::deque<Task> tasks_;
  // When the next refresh is due; none without a session.
  std::optional<std::chrono::system_clock::time_point> refreshAt_;
  // Last, so it is joined before the state above goes.
  std::jthread worker_;
};

}  // namespace brivel::runtime
