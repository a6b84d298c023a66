/*
 * Keeps an in-memory mirror of the stored API keys and endpoints in step with the credential
 * store. A change goes to the store on the worker first, and the mirror follows on the main thread
 * only if that succeeded, so a failed write leaves the held keys and endpoints as they were and
 * records an error instead. Successful changes then go through fireConfigChanged, which delays the
 * caller's continuation until the listener has reacted. Reads are answered from the mirror, so
 * bootstrap has to finish before they show what was stored earlier.
 */
#include "app_runtime/accounts/api_keys.hpp"

#include <exception>
#include <utility>

#include "agent/errors/error_description.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "app_runtime/accounts/endpoint_url.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

constexpr std::string_view kReadOperation = "read API key";
constexpr std::string_view kSaveOperation = "save API key";
constexpr std::string_view kRemoveOperation = "remove API key";
constexpr std::string_view kSaveBaseURLOperation = "save base URL";
constexpr std::string_view kUnsafeEndpointDescription =
    "the endpoint must be an https URL (plain http only to this computer)";

// Builds the text shown to the user; a failed save for OpenAI with the description "disk full"
// reads "Failed to save API key for OpenAI: disk full".
std::string apiKeyErrorMessage(std::string_view description, APIKeyProvider provider,
                               std::string_view operation) {
  std::string text = "Failed to ";
  text += operation;
  text += " for ";
  text += displayName(provider);
  text += ": ";
  text += description;
  return text;
}

// Null both when nothing is stored and when the stored credential is of another kind, so callers
// treat the two alike. The pointer looks into the argument and lives only as long as it does.
const agent::Credential::ApiKey* apiKeyOf(const std::optional<agent::Credential>& credential) {
  return credential ? credential->getIf<agent::Credential::ApiKey>() : nullptr;
}

// Works on its own copy, because an observable's value is read-only and changes by being replaced
// through set(). An entry already there is overwritten.
template <class Map>
Map withEntry(Map map, APIKeyProvider provider, typename Map::mapped_type value) {
  map.insert_or_assign(provider, std::move(value));
  return map;
}

template <class Map>
Map withoutEntry(Map map, APIKeyProvider provider) {
  map.erase(provider);
  return map;
}

}  // namespace

std::shared_ptr<APIKeys> APIKeys::create(std::shared_ptr<agent::AuthStorage> authStorage,
                                         MainExecutor main) {
  // The constructor is private, which rules out make_shared. Shared ownership from the start is
  // what lets weak_from_this() work in the background operations.
  return std::shared_ptr<APIKeys>(new APIKeys(std::move(authStorage), std::move(main)));
}

APIKeys::APIKeys(std::shared_ptr<agent::AuthStorage> authStorage, MainExecutor main)
    : authStorage_(std::move(authStorage)), main_(std::move(main)) {}

// The worker task captures the store and the executor but never the object itself, so it can run
// to its end after the owner has let go. In that case `apply` is skipped, and with it the caller's
// `done`. An exception from `work` arrives as an outcome with an error and no credential, which
// setBaseURL relies on to recognise a failed read.
void APIKeys::onStore(StoreWork work, StoreApply apply) {
  worker_.post([store = authStorage_, main = main_, weak = weak_from_this(), work = std::move(work),
                apply = std::move(apply)]() mutable {
    StoreOutcome outcome;
    try {
      outcome = work(*store);
    } catch (...) {
      outcome.error = agent::describeError(std::current_exception());
    }
    main.post([weak, apply = std::move(apply), outcome = std::move(outcome)]() mutable {
      if (const auto self = weak.lock()) apply(*self, std::move(outcome));
    });
  });
}

void APIKeys::bootstrap(Completion done) {
  using Loaded = std::map<APIKeyProvider, StoreOutcome>;
  // Shared by the two closures but never used by both at once: the worker fills it completely
  // before it posts the main-thread step.
  auto loaded = std::make_shared<Loaded>();
  worker_.post([store = authStorage_, main = main_, weak = weak_from_this(), loaded,
                done = std::move(done)]() mutable {
    for (const auto provider : allAPIKeyProviders) {
      auto& outcome = (*loaded)[provider];
      const std::string providerId(daemonProviderId(provider));
      try {
        outcome.credential = store->credential(providerId);
      } catch (...) {
        outcome.error = agent::describeError(std::current_exception());
        // One unreadable provider does not stop the others from loading.
        continue;
      }
      // A key saved with a line break around it (pasted, or stored by an older build) would
      // reach the vendor in a header, which refuses it: it is saved again as it is meant.
      const auto* apiKey = apiKeyOf(outcome.credential);
      if (apiKey == nullptr) continue;
      const std::string trimmed(platform::trimWhitespace(apiKey->key));
      // A stored "abc\n" is saved again as "abc"; a key that is already trimmed, or is nothing but
      // whitespace, is left as stored and causes no write.
      if (trimmed == apiKey->key || trimmed.empty()) continue;
      auto baseURL = apiKey->baseURL;
      // Replaced before the write is tried, so the trimmed key is used for this run even when
      // saving it fails. The endpoint is carried along because storing a key writes both together.
      outcome.credential = agent::Credential::apiKey(trimmed, baseURL);
      try {
        store->storeAPIKey(trimmed, providerId, std::move(baseURL));
      } catch (...) {
        outcome.error = agent::describeError(std::current_exception());
      }
    }
    main.post([weak, loaded, done = std::move(done)] {
      const auto self = weak.lock();
      if (!self) return;
      // The new state is built aside and replaces the old one whole, so a provider no longer in
      // the store drops out of the mirror as well.
      std::set<APIKeyProvider> configured;
      std::map<APIKeyProvider, std::string> keys;
      std::map<APIKeyProvider, std::string> baseUrls;
      std::map<APIKeyProvider, std::string> errors;
      std::optional<std::string> firstError;
      for (const auto provider : allAPIKeyProviders) {
        const auto& outcome = (*loaded)[provider];
        if (outcome.error) {
          // With a credential read, the failure was saving its key trimmed.
          const auto operation = outcome.credential ? kSaveOperation : kReadOperation;
          errors[provider] = apiKeyErrorMessage(*outcome.error, provider, operation);
          // The loop follows allAPIKeyProviders, so with failures for both Google and OpenAI the
          // OpenAI text becomes lastError().
          if (!firstError) firstError = errors[provider];
          // A failed read leaves nothing to show, but after a failed save the key is still usable:
          // the provider is listed as configured and carries an error too.
          if (!outcome.credential) continue;
        }
        const auto* apiKey = apiKeyOf(outcome.credential);
        if (apiKey == nullptr) continue;
        configured.insert(provider);
        keys[provider] = apiKey->key;
        // An empty stored endpoint counts as none, which keeps the rule that a missing entry means
        // the vendor's default.
        if (apiKey->baseURL && !apiKey->baseURL->empty()) baseUrls[provider] = *apiKey->baseURL;
      }
      self->configured_.set(std::move(configured));
      self->keysByProvider_.set(std::move(keys));
      self->baseUrls_.set(std::move(baseUrls));
      self->errorsByProvider_.set(std::move(errors));
      self->lastError_.set(std::move(firstError));
      self->finish(done);
    });
  });
}

std::optional<std::string> APIKeys::readKey(APIKeyProvider provider) const {
  const auto& keys = keysByProvider_.value();
  const auto found = keys.find(provider);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

// The key is trimmed before anything else, so whitespace alone takes the removal path. Both paths
// touch the mirror only after the store call has returned without throwing.
void APIKeys::setKey(APIKeyProvider provider, std::string_view key, Completion done) {
  const std::string trimmed(platform::trimWhitespace(key));
  const std::string providerId(daemonProviderId(provider));
  if (trimmed.empty()) {
    onStore(
        [providerId](agent::AuthStorage& store) {
          (void)store.remove(providerId);
          return StoreOutcome{};
        },
        [provider, done = std::move(done)](APIKeys& self, StoreOutcome outcome) {
          if (outcome.error) {
            self.recordError(*outcome.error, provider, kRemoveOperation);
            self.finish(done);
            return;
          }
          self.configured_.set(withoutEntry(self.configured_.value(), provider));
          self.keysByProvider_.set(withoutEntry(self.keysByProvider_.value(), provider));
          self.baseUrls_.set(withoutEntry(self.baseUrls_.value(), provider));
          self.clearError(provider);
          self.fireConfigChanged(done);
        });
    return;
  }
  // The endpoint held now travels with the new key.
  std::optional<std::string> baseUrl;
  // Read here on the main thread, since the worker must not touch the mirror; the store call below
  // gets a copy.
  if (const auto found = baseUrls_.value().find(provider); found != baseUrls_.value().end()) {
    baseUrl = found->second;
  }
  onStore(
      [providerId, trimmed, baseUrl](agent::AuthStorage& store) {
        store.storeAPIKey(trimmed, providerId, baseUrl);
        return StoreOutcome{};
      },
      [provider, trimmed, done = std::move(done)](APIKeys& self, StoreOutcome outcome) {
        if (outcome.error) {
          self.recordError(*outcome.error, provider, kSaveOperation);
          self.finish(done);
          return;
        }
        // The provider joins configured_ and keysByProvider_ together, because the two must list
        // the same providers. baseUrls_ needs no update, as the endpoint just saved came from it.
        auto configured = self.configured_.value();
        configured.insert(provider);
        self.configured_.set(std::move(configured));
        self.keysByProvider_.set(withEntry(self.keysByProvider_.value(), provider, trimmed));
        self.clearError(provider);
        self.fireConfigChanged(done);
      });
}

void APIKeys::setBaseURL(APIKeyProvider provider, std::string_view endpoint, Completion done) {
  std::optional<std::string> baseUrl;
  if (const auto trimmed = platform::trimWhitespace(endpoint); !trimmed.empty()) {
    const auto parsed = parseEndpointURL(trimmed);
    // A refusal happens before any store work: the stored and held endpoints stay as they are, and
    // `done` runs before this method returns.
    if (!parsed || !parsed->isSafeForCredentials()) {
      recordError(std::string(kUnsafeEndpointDescription), provider, kSaveBaseURLOperation);
      finish(done);
      return;
    }
    baseUrl = std::string(trimmed);
  }
  const std::string providerId(daemonProviderId(provider));
  onStore(
      [providerId, baseUrl](agent::AuthStorage& store) {
        StoreOutcome outcome;
        // The key is taken from the store rather than the mirror. If this read throws, the
        // credential stays empty, which later selects the "read API key" wording.
        outcome.credential = store.credential(providerId);
        const auto* apiKey = apiKeyOf(outcome.credential);
        // Without an API key there is nothing to attach an endpoint to. The empty outcome, with
        // neither credential nor error, tells the main-thread step that nothing was written.
        if (apiKey == nullptr) return StoreOutcome{};
        // A failure from here on is the save's, not the read's.
        try {
          store.storeAPIKey(std::string(platform::trimWhitespace(apiKey->key)), providerId,
                            baseUrl);
        } catch (...) {
          outcome.error = agent::describeError(std::current_exception());
        }
        return outcome;
      },
      [provider, baseUrl, done = std::move(done)](APIKeys& self, StoreOutcome outcome) {
        if (outcome.error) {
          const auto operation = outcome.credential ? kSaveBaseURLOperation : kReadOperation;
          self.recordError(*outcome.error, provider, operation);
          self.finish(done);
          return;
        }
        // Nothing was stored, so the endpoint is not kept and no change is announced; only an
        // earlier error for the provider is cleared.
        if (!outcome.credential) {
          self.clearError(provider);
          self.finish(done);
          return;
        }
        self.baseUrls_.set(baseUrl ? withEntry(self.baseUrls_.value(), provider, *baseUrl)
                                   : withoutEntry(self.baseUrls_.value(), provider));
        self.clearError(provider);
        self.fireConfigChanged(done);
      });
}

void APIKeys::removeKey(APIKeyProvider provider, Completion done) {
  const std::string providerId(daemonProviderId(provider));
  onStore(
      [providerId](agent::AuthStorage& store) {
        (void)store.remove(providerId);
        return StoreOutcome{};
      },
      [provider, done = std::move(done)](APIKeys& self, StoreOutcome outcome) {
        if (outcome.error) {
          self.recordError(*outcome.error, provider, kRemoveOperation);
          self.finish(done);
          return;
        }
        // All four maps and sets lose the provider before the announcement, so the listener sees
        // it fully gone.
        self.configured_.set(withoutEntry(self.configured_.value(), provider));
        self.keysByProvider_.set(withoutEntry(self.keysByProvider_.value(), provider));
        self.baseUrls_.set(withoutEntry(self.baseUrls_.value(), provider));
        self.accessibleModelIds_.set(withoutEntry(self.accessibleModelIds_.value(), provider));
        self.clearError(provider);
        self.fireConfigChanged(done);
      });
}

// Touches neither the store nor the errors, so the new value is in place on return. An empty list
// is still recorded as an entry; only nullopt erases it.
void APIKeys::setAccessibleModelIds(std::optional<std::vector<std::string>> modelIds,
                                    APIKeyProvider provider, Completion done) {
  accessibleModelIds_.set(
      modelIds ? withEntry(accessibleModelIds_.value(), provider, std::move(*modelIds))
               : withoutEntry(accessibleModelIds_.value(), provider));
  fireConfigChanged(std::move(done));
}

// The newest failure takes over lastError(), whatever the provider order, while older ones stay in
// errorsByProvider().
void APIKeys::recordError(const std::string& description, APIKeyProvider provider,
                          std::string_view operation) {
  auto text = apiKeyErrorMessage(description, provider, operation);
  errorsByProvider_.set(withEntry(errorsByProvider_.value(), provider, text));
  lastError_.set(std::move(text));
}

// After the provider's own error goes, lastError() falls back to the first one left in provider
// order. With errors for OpenAI and Google, clearing OpenAI's leaves Google's text; clearing the
// last one leaves none.
void APIKeys::clearError(APIKeyProvider provider) {
  errorsByProvider_.set(withoutEntry(errorsByProvider_.value(), provider));
  std::optional<std::string> first;
  for (const auto candidate : allAPIKeyProviders) {
    const auto found = errorsByProvider_.value().find(candidate);
    if (found == errorsByProvider_.value().end()) continue;
    first = found->second;
    break;
  }
  lastError_.set(std::move(first));
}

// Call it after the mirror is updated, since the listener may read it at once. Without a listener
// `done` runs directly, before this returns.
void APIKeys::fireConfigChanged(Completion done) {
  if (!onConfigChanged_) {
    finish(done);
    return;
  }
  // The callback may finish on any thread; the caller's continuation belongs on the main one.
  onConfigChanged_([main = main_, done = std::move(done)] {
    if (done) main.post(done);
  });
}

// Completions are optional and default to an empty function, and calling an empty std::function
// would throw.
void APIKeys::finish(const Completion& done) const {
  if (done) done();
}

}  // namespace brivel::runtime
