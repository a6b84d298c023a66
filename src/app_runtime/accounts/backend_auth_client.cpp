/*
 * Signs a user in against the hosted backend with PKCE and keeps the resulting session alive.
 * signInURL() keeps a random verifier and puts only its hash in the address;
 * exchangeCodeForSession() later trades that verifier and the link's code for tokens, then passes
 * the session to adoptSession() and emit(). A worker thread restores the stored session first,
 * then runs queued tasks and due refreshes. The session, pending verifier, listeners, task queue
 * and refresh deadline share mutex_, which is not held during network, keychain or listener calls.
 */
#include "app_runtime/accounts/backend_auth_client.hpp"

#include <fmt/format.h>
#include <array>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "app_runtime/accounts/backend_auth_error.hpp"
#include "platform/base64.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/crypto_library.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json_coding.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_error.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::runtime {
namespace {

// A token answer is a few kilobytes; a longer body is not one.
constexpr std::size_t kMaxAuthResponseBytes = 1024 * 1024;
// 32 bytes become 43 characters of unpadded base64, the shortest verifier PKCE allows.
constexpr std::size_t kVerifierEntropyBytes = 32;

// The result holds only letters, digits, '-' and '_', so it can go into a query without
// percent-encoding.
std::string base64UrlWithoutPadding(std::string_view bytes) {
  auto text = platform::encodeBase64(bytes);
  for (auto& character : text) {
    if (character == '+') character = '-';
    if (character == '/') character = '_';
  }
  while (text.ends_with('=')) text.pop_back();
  return text;
}

std::string newCodeVerifier() {
  std::array<unsigned char, kVerifierEntropyBytes> bytes{};
  const auto* crypto = platform::CryptoLibrary::find();
  // Anything but 1 from randomBytes() counts as failure. The sign-in then stops here, as a
  // verifier made of the zeroed array would be predictable.
  if (crypto == nullptr || crypto->randomBytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw BackendAuthError::badResponse("no random bytes for the sign-in");
  }
  return base64UrlWithoutPadding(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Only called with a verifier just made, so the library is there.
std::string codeChallengeOf(std::string_view verifier) {
  // PKCE hashes the verifier's text as sent, not the random bytes behind it. The 32-byte digest
  // again gives 43 characters.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  platform::CryptoLibrary::find()->sha256(reinterpret_cast<const unsigned char*>(verifier.data()),
                                          verifier.size(), digest.data());
  return base64UrlWithoutPadding(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string percentEncodeComponent(std::string_view text) {
  std::string result;
  for (const auto character : text) {
    // Through unsigned char, a byte of a UTF-8 sequence such as 0xC3 is formatted as "%C3" and not
    // as a negative number.
    const auto byte = static_cast<unsigned char>(character);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      result += character;
    } else {
      result += fmt::format("%{:02X}", byte);
    }
  }
  return result;
}

// Returns -1 for a character that is no hex digit, which percentDecode() takes as the sign to keep
// the '%' as it stands.
int hexDigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string result;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '+') {
      result += ' ';
      continue;
    }
    // Both digits must lie within the text. "%41" gives 4 * 16 + 1 = 65, an 'A', while a cut-off
    // "%4" or a malformed "%zz" is copied unchanged.
    if (text[index] == '%' && index + 2 < text.size()) {
      const auto high = hexDigitValue(text[index + 1]);
      const auto low = hexDigitValue(text[index + 2]);
      if (high >= 0 && low >= 0) {
        result += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own increment steps past the '%'.
        index += 2;
        continue;
      }
    }
    result += text[index];
  }
  return result;
}

// The parameters of the link's query and fragment (the backend may answer in either).
std::map<std::string, std::string> callbackParameters(std::string_view url) {
  std::map<std::string, std::string> parameters;
  const auto start = url.find_first_of("?#");
  if (start == std::string_view::npos) return parameters;
  auto rest = url.substr(start + 1);
  while (!rest.empty()) {
    // '#' ends a pair too, so "?code=abc#error=x" yields both code and error. Without a separator
    // find_first_of() gives npos, which min() turns into the remaining length.
    const auto end = std::min(rest.find_first_of("&#?"), rest.size());
    const auto pair = rest.substr(0, end);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos) {
      // Names and values are decoded only after the split, so an encoded "%26" inside a value does
      // not end it. emplace() keeps the first of two equal names, and a pair without '=' is
      // skipped.
      parameters.emplace(percentDecode(pair.substr(0, equals)),
                         percentDecode(pair.substr(equals + 1)));
    }
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  return parameters;
}

std::string_view providerName(BackendAuthClient::OAuthProvider provider) {
  switch (provider) {
    case BackendAuthClient::OAuthProvider::apple:
      return "apple";
    case BackendAuthClient::OAuthProvider::google:
      return "google";
  }
  return "google";
}

// Trailing slashes go because the callers append a path that starts with one; a doubled slash
// would result otherwise.
std::string backendBase(const BackendConfig& config) {
  std::string_view url = config.url;
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Wall-clock time, since the expiry is stored and compared again in a later run, where a steady
// clock's reading would mean nothing.
double secondsSinceEpochNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The session of a token answer; its expiry from "expires_at", else from "expires_in".
BackendSession sessionFromTokenAnswer(std::string_view body) {
  try {
    const auto json = platform::parseJson(body);
    BackendSession session;
    session.accessToken = platform::required<std::string>(json, "access_token");
    session.refreshToken = platform::required<std::string>(json, "refresh_token");
    session.user = platform::required<BackendUser>(json, "user");
    if (const auto expiresAt = platform::optional<double>(json, "expires_at")) {
      session.expiresAt = *expiresAt;
    } else {
      // "expires_in" is relative, so it is fixed to a point in time here: 3600 received at second
      // 10000 is stored as 13600.
      session.expiresAt = secondsSinceEpochNow() + platform::required<double>(json, "expires_in");
    }
    // A NaN or infinite expiry could not be turned into a refresh deadline, so it is refused
    // before the session reaches refreshDeadlineOf().
    if (!std::isfinite(session.expiresAt)) throw BackendAuthError::badResponse("bad expiry");
    return session;
  } catch (const platform::JsonDecodingError& error) {
    throw BackendAuthError::badResponse(error.what());
  }
}

// The backend's own message in an error body, when it gives one.
std::string errorMessageOf(std::string_view body) {
  if (!platform::isWithinJsonDepthLimit(body)) return {};
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
  // object and so ends in an empty message.
  const auto json = Json::parse(body, nullptr, false);
  if (!json.is_object()) return {};
  // The first key holding a string wins: {"msg": "Expired", "error": "x"} gives "Expired". A
  // numeric value under one key falls through to the next.
  for (const char* key : {"error_description", "msg", "message", "error"}) {
    const auto found = json.find(key);
    if (found != json.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

// The margin is taken off the expiry: one at second 10000 with a margin of 60 is due at 9940. For
// a session already past that point the deadline lies in the past, so the worker refreshes it as
// soon as its queue is empty.
std::chrono::system_clock::time_point refreshDeadlineOf(const BackendSession& session,
                                                        std::chrono::seconds margin) {
  // Beyond what the clock can hold the session never needs a refresh in this run.
  constexpr double kLatestSeconds = 1e11;
  const auto expiresAt = std::min(session.expiresAt, kLatestSeconds);
  return std::chrono::system_clock::time_point(
             std::chrono::duration_cast<std::chrono::system_clock::duration>(
                 std::chrono::duration<double>(expiresAt))) -
         margin;
}

// The chunk callback fills the body while send() runs; the status is set once send() returns.
struct AuthAnswer {
  int status = 0;
  std::string body;
};

}  // namespace

// The worker starts inside the initializer list and uses the other members at once, so worker_ has
// to stay the last member declared.
BackendAuthClient::BackendAuthClient(Options options, std::shared_ptr<platform::HttpClient> http,
                                     std::shared_ptr<platform::Keychain> keychain)
    : options_(std::move(options)),
      http_(std::move(http)),
      keychain_(std::move(keychain)),
      worker_([this](const std::stop_token& stop) { run(stop); }) {}

// Cancelling comes first to end a running transfer, then the stop request wakes a waiting worker.
// The jthread's destructor joins afterwards, so this must not run on the worker itself, for
// instance from a listener. Tasks still queued are dropped.
BackendAuthClient::~BackendAuthClient() {
  signal_.cancel();
  worker_.request_stop();
}

std::string BackendAuthClient::signInURL(OAuthProvider provider) {
  auto verifier = newCodeVerifier();
  const auto url = fmt::format(
      "{}/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}"
      "&code_challenge_method=s256",
      backendBase(options_.config), providerName(provider),
      percentEncodeComponent(options_.config.authCallbackURL()), codeChallengeOf(verifier));
  // The verifier is stored only once the address is complete, so a failure above leaves an earlier
  // pending flow as it was.
  std::scoped_lock lock(mutex_);
  pendingVerifier_ = std::move(verifier);
  return url;
}

BackendSession BackendAuthClient::exchangeCodeForSession(std::string_view callbackURL) {
  const auto schemeEnd = callbackURL.find("://");
  const auto scheme = callbackURL.substr(0, std::min(schemeEnd, callbackURL.size()));
  const auto hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const auto host = callbackURL.substr(
      hostStart,
      std::min(callbackURL.find_first_of("/?#", hostStart), callbackURL.size()) - hostStart);
  if (schemeEnd == std::string_view::npos ||
      !platform::equalsIgnoringAsciiCase(scheme, BackendConfig::urlScheme) ||
      !platform::equalsIgnoringAsciiCase(host, "auth")) {
    throw BackendAuthError::invalidCallback("the link is not a sign-in link");
  }
  const auto parameters = callbackParameters(callbackURL);
  // The description is looked at before the bare error code because it reads better to the user.
  // These link checks all come before the verifier is taken, so a bad link leaves the pending flow
  // usable.
  if (const auto found = parameters.find("error_description"); found != parameters.end()) {
    throw BackendAuthError::invalidCallback(found->second);
  }
  if (const auto found = parameters.find("error"); found != parameters.end()) {
    throw BackendAuthError::invalidCallback(found->second);
  }
  const auto code = parameters.find("code");
  if (code == parameters.end() || code->second.empty()) {
    throw BackendAuthError::invalidCallback("the link carries no sign-in code");
  }

  // Taking the verifier makes this the one exchange of the flow; a refused code puts it back
  // unless a new flow began meanwhile.
  std::string verifier;
  {
    std::scoped_lock lock(mutex_);
    if (!pendingVerifier_) throw BackendAuthError::noPendingSignIn();
    verifier = std::move(*pendingVerifier_);
    // Moving the string out leaves the optional engaged; the reset is what makes a second exchange
    // see no pending flow.
    pendingVerifier_.reset();
  }
  auto body = Json::object();
  body["auth_code"] = code->second;
  body["code_verifier"] = verifier;
  BackendSession session;
  // Network failures, unreadable answers and cancellation restore the verifier as well, not just a
  // refusal by the backend.
  try {
    session = requestSession("pkce", body.dump());
  } catch (...) {
    std::scoped_lock lock(mutex_);
    if (!pendingVerifier_) pendingVerifier_ = std::move(verifier);
    throw;
  }
  // Adopting comes before emitting, so currentSession() already reflects the change when listeners
  // hear of it.
  adoptSession(session);
  emit(AuthChangeEvent::signedIn, session);
  return session;
}

void BackendAuthClient::signOut() {
  // Works on a copy, so the mutex is free during the request. Without a session no request is
  // sent, but the keychain item is still removed and signedOut still reported.
  const auto session = currentSession();
  if (session) {
    platform::HttpRequest request;
    request.method = platform::HttpMethod::post;
    request.url = backendBase(options_.config) + "/auth/v1/logout?scope=global";
    request.headers = {{"Authorization", "Bearer " + session->accessToken}};
    if (!options_.config.anonKey.empty()) {
      request.headers.push_back({"apikey", options_.config.anonKey});
    }
    request.timeouts = {
        .connect = options_.requestTimeout, .idle = std::nullopt, .total = options_.requestTimeout};
    AuthAnswer answer;
    try {
      answer.status = http_
                          ->send(request,
                                 {.onChunk =
                                      [&answer](std::string_view chunk) {
                                        // The body only serves an error message here, so
                                        // collecting stops at the limit where requestSession()
                                        // would throw.
                                        if (answer.body.size() < kMaxAuthResponseBytes) {
                                          answer.body.append(chunk);
                                        }
                                      }},
                                 signal_)
                          .status;
    } catch (const platform::CancellationError&) {
      // Passed on unchanged, so that closing the client is not reported as a network failure.
      throw;
    } catch (const std::exception& error) {
      throw BackendAuthError::network(error.what());
    }
    if (answer.status < 200 || answer.status > 299) {
      throw BackendAuthError::rejected(answer.status, errorMessageOf(answer.body));
    }
  }
  adoptSession(std::nullopt);
  emit(AuthChangeEvent::signedOut, std::nullopt);
}

BackendAuthClient::ListenerToken BackendAuthClient::onAuthStateChange(Listener listener) {
  ListenerToken token = 0;
  // Shared between the map and queued deliveries, so removing a listener while it is being called
  // does not destroy the function under it.
  auto shared = std::make_shared<Listener>(std::move(listener));
  {
    std::scoped_lock lock(mutex_);
    token = nextToken_++;
    listeners_.emplace(token, shared);
  }
  // Queued behind the restore, which the worker runs first, so the session is known by then.
  enqueue([this, shared] { (*shared)(AuthChangeEvent::initialSession, currentSession()); });
  return token;
}

void BackendAuthClient::removeListener(ListenerToken token) {
  std::scoped_lock lock(mutex_);
  listeners_.erase(token);
}

std::optional<BackendSession> BackendAuthClient::currentSession() const {
  std::scoped_lock lock(mutex_);
  return session_;
}

void BackendAuthClient::run(const std::stop_token& stop) {
  restoreSession();
  while (true) {
    Task task;
    std::optional<BackendSession> dueSession;
    {
      std::unique_lock lock(mutex_);
      const auto isReady = [this] {
        return !tasks_.empty() || (refreshAt_ && std::chrono::system_clock::now() >= *refreshAt_);
      };
      // The timed wait ends at the refresh deadline, the other only for a task or a stop. A queued
      // task goes ahead of a refresh that is due.
      if (refreshAt_ && tasks_.empty()) {
        wake_.wait_until(lock, stop, *refreshAt_, isReady);
      } else {
        wake_.wait(lock, stop, isReady);
      }
      if (stop.stop_requested()) return;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (refreshAt_ && std::chrono::system_clock::now() >= *refreshAt_ && session_) {
        dueSession = session_;
      } else {
        // Reached when the wait ended but nothing is due any more, for example after the system
        // clock was set back.
        continue;
      }
    }
    if (task) {
      // Runs with the mutex released. It is not recursive, and tasks lock it again, as does a
      // listener calling currentSession().
      task();
      continue;
    }
    refreshSession(*dueSession);
  }
}

void BackendAuthClient::restoreSession() {
  std::optional<BackendSession> restored;
  try {
    if (const auto data = keychain_->read(options_.keychainService, options_.keychainAccount)) {
      // Decoding demands every field but the email. An expired session is restored too, and its
      // past deadline leads straight to a refresh.
      restored = platform::decode<BackendSession>(platform::parseJson(*data));
    }
  } catch (const platform::KeychainError&) {
    // A locked or absent secret store: start signed out; signing in stores a session again.
  } catch (const platform::JsonDecodingError&) {
    // A damaged item is no session; the next sign-in replaces it.
  }
  std::scoped_lock lock(mutex_);
  // A sign-in that completed before the restore ran is newer than the stored session.
  if (session_) return;
  session_ = std::move(restored);
  refreshAt_.reset();
  if (session_) {
    refreshAt_ = refreshDeadlineOf(*session_, options_.refreshMargin);
  }
}

void BackendAuthClient::refreshSession(const BackendSession& session) {
  auto body = Json::object();
  body["refresh_token"] = session.refreshToken;
  try {
    auto refreshed = requestSession("refresh_token", body.dump());
    {
      // The inner scope gives up the lock before adoptSession(), which takes the same mutex.
      std::scoped_lock lock(mutex_);
      // A sign-out or a new sign-in while the request ran wins over its answer.
      if (!session_ || session_->refreshToken != session.refreshToken) return;
    }
    adoptSession(refreshed);
    emit(AuthChangeEvent::tokenRefreshed, refreshed);
  } catch (const BackendAuthError& error) {
    // A 400 ends the session, while a 503, a network failure or an unreadable answer keeps it and
    // tries again after retryDelay.
    if (error.kind() == BackendAuthError::Kind::rejected && error.status() >= 400 &&
        error.status() < 500) {
      // The backend no longer knows the refresh token: the session has ended.
      adoptSession(std::nullopt);
      emit(AuthChangeEvent::signedOut, std::nullopt);
      return;
    }
    std::scoped_lock lock(mutex_);
    refreshAt_ = std::chrono::system_clock::now() + options_.retryDelay;
  } catch (const platform::CancellationError&) {
    // The client is closing.
  }
}

// An empty session removes the keychain item. The deadline is set together with the session, so
// none remains after a sign-out.
void BackendAuthClient::adoptSession(const std::optional<BackendSession>& session) {
  try {
    if (session) {
      auto json = Json();
      to_json(json, *session);
      keychain_->write(options_.keychainService, options_.keychainAccount, json.dump());
    } else {
      (void)keychain_->remove(options_.keychainService, options_.keychainAccount);
    }
  } catch (const platform::KeychainError&) {
    // The session still holds for this run; only its survival of a restart is lost.
  }
  {
    std::scoped_lock lock(mutex_);
    session_ = session;
    refreshAt_.reset();
    if (session_) {
      refreshAt_ = refreshDeadlineOf(*session_, options_.refreshMargin);
    }
  }
  // A deadline still ahead does not satisfy the worker's wait condition. It is the task queued by
  // the emit() after this call that brings the loop round to wait for the new deadline.
  wake_.notify_all();
}

void BackendAuthClient::emit(AuthChangeEvent event, std::optional<BackendSession> session) {
  // The event carries its own copy of the session, so a later change does not alter what listeners
  // get for this one.
  enqueue([this, event, session = std::move(session)] {
    std::vector<std::shared_ptr<Listener>> listeners;
    {
      std::scoped_lock lock(mutex_);
      // The listeners are copied under the lock and called after it, so one may add or remove
      // listeners from within its call.
      for (const auto& entry : listeners_) listeners.push_back(entry.second);
    }
    for (const auto& listener : listeners) (*listener)(event, session);
  });
}

void BackendAuthClient::enqueue(Task task) {
  {
    std::scoped_lock lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

BackendSession BackendAuthClient::requestSession(std::string_view grantType,
                                                 const std::string& body) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url =
      fmt::format("{}/auth/v1/token?grant_type={}", backendBase(options_.config), grantType);
  request.headers = {{"Content-Type", "application/json"}};
  if (!options_.config.anonKey.empty()) {
    request.headers.push_back({"apikey", options_.config.anonKey});
  }
  request.body = body;
  request.timeouts = {
      .connect = options_.requestTimeout, .idle = std::nullopt, .total = options_.requestTimeout};
  AuthAnswer answer;
  try {
    answer.status =
        http_
            ->send(request,
                   {.onChunk =
                        [&answer](std::string_view chunk) {
                          // Tested before appending, so the body stays within 1,048,576 bytes:
                          // 1,048,000 held plus a chunk of 1,000 is refused.
                          if (answer.body.size() + chunk.size() > kMaxAuthResponseBytes) {
                            throw BackendAuthError::badResponse("answer too long");
                          }
                          answer.body.append(chunk);
                        }},
                   signal_)
            .status;
  } catch (const BackendAuthError&) {
    // BackendAuthError is itself a std::exception; without this handler the "answer too long"
    // error would be rewrapped as a network failure.
    throw;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const std::exception& error) {
    throw BackendAuthError::network(error.what());
  }
  if (answer.status < 200 || answer.status > 299) {
    throw BackendAuthError::rejected(answer.status, errorMessageOf(answer.body));
  }
  return sessionFromTokenAnswer(answer.body);
}

}  // namespace brivel::runtime
