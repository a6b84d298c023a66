#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ai/credential.hpp"
#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::agent {
class AuthStorage;
}

namespace brivel::runtime {

/// The user's own API keys for the four vendors, mirrored from the engine's credential store
/// (one API-key credential per provider id) for the settings views and the model catalogue,
/// with every change announced through onConfigChanged.
///
/// One per process, owned by the composition root through a shared_ptr (its background work
/// reports back through a weak reference). Every member is used on the main thread. The
/// asynchronous operations return at once; the credential store is called on a worker, and
/// `done` runs on the main thread once the state is updated and the change callback has
/// finished. No operation throws: a failure shows in errorsByProvider() and lastError().
class APIKeys : public std::enable_shared_from_this<APIKeys> {
 public:
  using Completion = std::function<void()>;
  /// The change notification; it must call `done` (from any thread) once its reaction, the
  /// catalogue refresh, has finished.
  using ConfigChangedCallback = std::function<void(Completion done)>;

  [[nodiscard]] static std::shared_ptr<APIKeys> create(
      std::shared_ptr<agent::AuthStorage> authStorage, MainExecutor main);

  APIKeys(const APIKeys&) = delete;
  APIKeys& operator=(const APIKeys&) = delete;

  /// Providers with a stored API-key credential; always the keys of keysByProvider().
  [[nodiscard]] const Observable<std::set<APIKeyProvider>>& configured() const {
    return configured_;
  }
  [[nodiscard]] const Observable<std::map<APIKeyProvider, std::string>>& keysByProvider() const {
    return keysByProvider_;
  }
  /// Custom endpoints; no entry means the vendor's default base.
  [[nodiscard]] const Observable<std::map<APIKeyProvider, std::string>>& baseUrls() const {
    return baseUrls_;
  }
  /// The model ids each key was last verified to reach; memory only.
  [[nodiscard]] const Observable<std::map<APIKeyProvider, std::vector<std::string>>>&
  accessibleModelIds() const {
    return accessibleModelIds_;
  }
  [[nodiscard]] const Observable<std::map<APIKeyProvider, std::string>>& errorsByProvider() const {
    return errorsByProvider_;
  }
  [[nodiscard]] const Observable<std::optional<std::string>>& lastError() const {
    return lastError_;
  }

  void setOnConfigChanged(ConfigChangedCallback callback) {
    onConfigChanged_ = std::move(callback);
  }

  /// Loads the state from the credential store; sends no change notification.
  void bootstrap(Completion done = {});
  /// The key held for `provider`; no store access.
  [[nodiscard]] std::optional<std::string> readKey(APIKeyProvider provider) const;
  /// Saves the trimmed key with the endpoint held for the provider, or removes the stored
  /// credential when the key trims to nothing.
  void setKey(APIKeyProvider provider, std::string_view key, Completion done = {});
  /// Re-stores the stored key with a new endpoint (none when the text trims to nothing). An
  /// endpoint that is not https, or plain http to this computer, is refused: keys never
  /// travel there in the clear.
  void setBaseURL(APIKeyProvider provider, std::string_view endpoint, Completion done = {});
  /// Removes the credential and everything held for the provider.
  void removeKey(APIKeyProvider provider, Completion done = {});
  /// Records (a list) or forgets (nothing) the models the provider's key reaches.
  void setAccessibleModelIds(std::optional<std::vector<std::string>> modelIds,
                             APIKeyProvider provider, Completion done = {});

 private:
  /// What a credential-store call gave: a credential (or none), else the failure's text.
  struct StoreOutcome {
    std::optional<agent::Credential> credential;
    std::optional<std::string> error;
  };
  using StoreWork = std::function<StoreOutcome(agent::AuthStorage& store)>;
  using StoreApply = std::function<void(APIKeys& self, StoreOutcome outcome)>;

  APIKeys(std::shared_ptr<agent::AuthStorage> authStorage, MainExecutor main);

  // Runs `work` on the worker and `apply` with its outcome on the main thread, unless this
  // object is gone by then.
  void onStore(StoreWork work, StoreApply apply);
  void recordError(const std::string& description, APIKeyProvider provider,
                   std::string_view operation);
  void clearError(APIKeyProvider provider);
  void fireConfigChanged(Completion done);
  void finish(const Completion& done) const;

  std::shared_ptr<agent::AuthStorage> authStorage_;
  MainExecutor main_;
  Observable<std::set<APIKeyProvider>> configured_;
  Observable<std::map<APIKeyProvider, std::string>> keysByProvider_;
  Observable<std::map<APIKeyProvider, std::string>> baseUrls_;
  Observable<std::map<APIKeyProvider, std::vector<std::string>>> accessibleModelIds_;
  Observable<std::map<APIKeyProvider, std::string>> errorsByProvider_;
  Observable<std::optional<std::string>> lastError_;
  ConfigChangedCallback onConfigChanged_;
  // Last, so its thread is joined before the state above goes.
  BackgroundQueue worker_;
};

}  // namespace brivel::runtime
