/*
 * Finds the API key for a provider by asking several sources in a fixed order: runtime override,
 * credential store, command-line login, environment, fallback resolver. The first source with an
 * answer ends the search, and an exception from a source ends it too. The mutex guards only the
 * overrides and the fallback resolver; the store and the resolvers are called without it, so slow
 * work there does not block other threads. Writing, deleting and listing credentials go straight
 * to the store.
 */
#include "agent/provider/auth/auth_storage.hpp"

#include <utility>

#include "agent/config/paths.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/codex_cli_auth.hpp"
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"
#include "agent/provider/auth/keychain_auth_credential_store.hpp"
#include "agent/provider/auth/resolve_credential_from_environment.hpp"

namespace brivel::agent {

// The store is built from keychainService_, so that member must be declared before
// credentialStore_: members are initialised in declaration order, not in the order listed here.
AuthStorage::AuthStorage(std::shared_ptr<platform::Keychain> keychain,
                         std::shared_ptr<platform::HttpClient> http, CLILoginSettings cliLogins,
                         std::string keychainService)
    : keychainService_(std::move(keychainService)),
      credentialStore_(
          std::make_unique<KeychainAuthCredentialStore>(std::move(keychain), keychainService_)),
      cliCredentialResolver_(commandLineLogins(std::move(http), std::move(cliLogins))),
      environmentResolver_(
          [](const std::string& provider) { return resolveCredentialFromEnvironment(provider); }) {}

// Takes ready-made sources. The store must not be null and both resolvers must be callable,
// because lookups use them unchecked.
AuthStorage::AuthStorage(std::unique_ptr<AuthCredentialStore> credentialStore,
                         CLICredentialResolver cliCredentialResolver,
                         KeyResolver environmentResolver)
    : credentialStore_(std::move(credentialStore)),
      cliCredentialResolver_(std::move(cliCredentialResolver)),
      environmentResolver_(std::move(environmentResolver)) {}

void AuthStorage::setFallbackResolver(KeyResolver resolver) {
  std::scoped_lock lock(mutex_);
  fallbackResolver_ = std::move(resolver);
}

std::optional<std::string> AuthStorage::getApiKey(const std::string& provider) {
  return resolve(provider);
}

std::optional<std::string> AuthStorage::resolve(const std::string& provider) {
  {
    // The lock ends with this block, before the store is read.
    std::scoped_lock lock(mutex_);
    const auto found = runtimeOverrides_.find(provider);
    if (found != runtimeOverrides_.end()) return found->second;
  }
  if (auto stored = credentialStore_->readCredential(provider)) return stored->token();
  if (auto login = cliCredentialResolver_(provider)) return login->token();
  if (auto fromEnvironment = environmentResolver_(provider)) return fromEnvironment;

  // Copied under the lock but called outside it, so a resolver that calls back into this object
  // does not deadlock, and another thread can replace it meanwhile.
  KeyResolver fallback;
  {
    std::scoped_lock lock(mutex_);
    fallback = fallbackResolver_;
  }
  if (!fallback) return std::nullopt;
  return fallback(provider);
}

// Consults only the sources that yield a whole Credential. With an override set, getApiKey returns
// the override while this still returns the stored credential or login.
std::optional<Credential> AuthStorage::credential(const std::string& provider) {
  if (auto stored = credentialStore_->readCredential(provider)) return stored;
  return cliCredentialResolver_(provider);
}

// Only a stored credential can supply a base URL here; a key from an override, a login or the
// environment gives none.
std::optional<std::string> AuthStorage::baseURL(const std::string& provider) {
  const auto stored = credentialStore_->readCredential(provider);
  if (!stored) return std::nullopt;
  return stored->baseURL();
}

// Held in memory only, and wins over every other source until cleared. A second call for the same
// provider replaces the first key.
void AuthStorage::setRuntimeApiKey(std::string key, const std::string& provider) {
  std::scoped_lock lock(mutex_);
  runtimeOverrides_[provider] = std::move(key);
}

void AuthStorage::setOverride(std::string key, const std::string& provider) {
  setRuntimeApiKey(std::move(key), provider);
}

void AuthStorage::clearOverride(const std::string& provider) {
  std::scoped_lock lock(mutex_);
  // Erasing an absent entry does nothing. The next lookup falls through to the store again.
  runtimeOverrides_.erase(provider);
}

// Leaves a runtime override in place, so getApiKey keeps returning the override after a new
// credential is stored.
void AuthStorage::store(const Credential& credential, const std::string& provider) {
  credentialStore_->writeCredential(credential, provider);
}

void AuthStorage::storeAPIKey(std::string key, const std::string& provider,
                              std::optional<std::string> baseURL) {
  store(Credential::apiKey(std::move(key), std::move(baseURL)), provider);
}

// Removes just the stored entry; getApiKey may still find a key in another source.
bool AuthStorage::remove(const std::string& provider) {
  return credentialStore_->deleteCredential(provider);
}

std::vector<std::string> AuthStorage::providerIds() { return credentialStore_->providerIds(); }

// The returned function owns its captures, so it can outlive this call. Without a given home, the
// home directory is looked up at each use, not fixed here.
AuthStorage::CLICredentialResolver AuthStorage::commandLineLogins(
    std::shared_ptr<platform::HttpClient> http, CLILoginSettings settings,
    std::optional<std::filesystem::path> home) {
  return [http = std::move(http), settings = std::move(settings),
          home = std::move(home)](const std::string& provider) -> std::optional<Credential> {
    try {
      if (provider == "openai-codex") {
        return CodexCLIAuth::fresh(*http, settings,
                                   CodexCLIAuth::defaultPath(home.value_or(Paths::homeDir())));
      }
      if (provider == "google-code-assist") {
        return GeminiCLIAuth::fresh(*http, settings,
                                    GeminiCLIAuth::defaultPath(home.value_or(Paths::homeDir())));
      }
    } catch (const AgentError& error) {
      const auto* failure = error.getIf<AuthFailure>();
      // Only a missing login counts as no answer, letting the search go on to the environment.
      // Other failures are rethrown, so a broken login is reported, not hidden behind another key.
      if (failure != nullptr && failure->kind() == AuthFailure::Kind::missing) return std::nullopt;
      throw;
    }
    // Other provider ids have no command-line login.
    return std::nullopt;
  };
}

}  // namespace brivel::agent
