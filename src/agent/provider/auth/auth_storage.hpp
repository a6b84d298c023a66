#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/credential.hpp"
#include "agent/config/cli_login_settings.hpp"
#include "agent/provider/auth/auth_credential_store.hpp"

namespace brivel::platform {
class HttpClient;
class Keychain;
}  // namespace brivel::platform

namespace brivel::agent {

/// The one answer to "which key does provider X use now". A key comes from the first of five
/// sources that has one: run-time keys in memory, the stored credential, a command-line
/// login, the environment, then an optional fallback. Nothing is cached: every lookup reads
/// its sources afresh.
///
/// Created once by the app and shared (as AuthStorageProtocol) with providers and sessions;
/// safe to call from any thread. Its lock guards the run-time keys and the fallback only and is
/// never held while a source is asked, so a slow command-line login does not hold up other
/// lookups; a lookup that already passed the run-time keys keeps its answer even if one is set
/// meanwhile.
class AuthStorage final : public AuthStorageProtocol {
 public:
  /// A command-line login: the provider's credential, nothing when the provider has no such
  /// login or the user is not logged in; other failures are thrown. Called from any thread.
  using CLICredentialResolver =
      std::function<std::optional<Credential>(const std::string& provider)>;
  /// A key source from provider id to key; called from any thread.
  using KeyResolver = std::function<std::optional<std::string>(const std::string& provider)>;

  /// The keychain service of the app's provider credentials.
  static constexpr std::string_view kDefaultKeychainService = "app.brivel.providers";

  /// Credentials in `keychain` under `keychainService`; the command-line logins of
  /// commandLineLogins over `http` and `cliLogins`, in the current user's home; the process
  /// environment.
  AuthStorage(std::shared_ptr<platform::Keychain> keychain,
              std::shared_ptr<platform::HttpClient> http, CLILoginSettings cliLogins = {},
              std::string keychainService = std::string(kDefaultKeychainService));
  /// The given sources; keychainService() is empty. `credentialStore` must be safe to call
  /// from any thread.
  AuthStorage(std::unique_ptr<AuthCredentialStore> credentialStore,
              CLICredentialResolver cliCredentialResolver, KeyResolver environmentResolver);

  /// The command-line logins as a key source: Codex's for "openai-codex", Gemini's for
  /// "google-code-assist", each read (and renewed when near expiry) from its file under `home`
  /// (the current user's home, looked up on each call, when absent). A login the user has not
  /// made (auth(missing)) gives nothing, as does any other provider id; every other failure is
  /// thrown. Callable from any thread.
  [[nodiscard]] static CLICredentialResolver commandLineLogins(
      std::shared_ptr<platform::HttpClient> http, CLILoginSettings settings,
      std::optional<std::filesystem::path> home = std::nullopt);

  [[nodiscard]] const std::string& keychainService() const noexcept { return keychainService_; }

  /// Installs the last source, replacing an earlier one. Its answer, even "", is returned as
  /// is.
  void setFallbackResolver(KeyResolver resolver);

  /// Exactly resolve().
  [[nodiscard]] std::optional<std::string> getApiKey(const std::string& provider) override;
  /// The five-source lookup. A run-time key is returned even when empty; a stored credential's
  /// token whatever its expiry. A failing store or command-line login ends the lookup with its
  /// error (later sources are not asked); finding nothing is not an error.
  [[nodiscard]] std::optional<std::string> resolve(const std::string& provider);
  /// The stored credential, else the command-line login's. Run-time keys, the environment and
  /// the fallback are not asked.
  [[nodiscard]] std::optional<Credential> credential(const std::string& provider) override;
  /// The base URL of the stored credential (none for OAuth); no other source is asked.
  [[nodiscard]] std::optional<std::string> baseURL(const std::string& provider);

  void setRuntimeApiKey(std::string key, const std::string& provider) override;
  /// The same as setRuntimeApiKey.
  void setOverride(std::string key, const std::string& provider);
  /// Removes the run-time key; nothing happens when there is none.
  void clearOverride(const std::string& provider);

  /// Creates or replaces the stored credential. Run-time keys are not touched.
  void store(const Credential& credential, const std::string& provider) override;
  /// Stores an API key credential of `key` and `baseURL`, both unchanged.
  void storeAPIKey(std::string key, const std::string& provider,
                   std::optional<std::string> baseURL = std::nullopt);
  /// Deletes the stored credential without reading it (so a damaged one can go); false when
  /// there was none. Run-time keys are not touched.
  [[nodiscard]] bool remove(const std::string& provider);
  /// The provider ids with a stored credential; never fails.
  [[nodiscard]] std::vector<std::string> providerIds();

 private:
  const std::string keychainService_;
  // Safe to call from any thread without our lock.
  const std::unique_ptr<AuthCredentialStore> credentialStore_;
  const CLICredentialResolver cliCredentialResolver_;
  const KeyResolver environmentResolver_;

  std::mutex mutex_;
  std::map<std::string, std::string> runtimeOverrides_;
  KeyResolver fallbackResolver_;
};

}  // namespace brivel::agent
