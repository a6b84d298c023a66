/*
 * Maps API identifiers to shared providers and sends each model request through that map. A lookup
 * copies the shared pointer out under the mutex, so a provider that is replaced or unregistered
 * meanwhile stays alive until the call into it returns.
 */
#include "agent/ai/stream_registry.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/ai/model.hpp"
#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

// `provider` must not be null, since api() is called through it at once.
void StreamRegistry::registerProvider(std::shared_ptr<StreamProvider> provider) {
  // Asked before locking: api() is the provider's code, and the lock never covers a call out.
  auto api = provider->api();
  std::scoped_lock lock(mutex_);
  providers_.insert_or_assign(std::move(api), std::move(provider));
}

void StreamRegistry::registerProviders(
    const std::vector<std::shared_ptr<StreamProvider>>& providers) {
  // Locks once per provider, so other threads can see the list half registered, and a throw from
  // one api() leaves the earlier ones stored.
  for (const auto& provider : providers) registerProvider(provider);
}

bool StreamRegistry::unregister(const std::string& api) {
  std::scoped_lock lock(mutex_);
  return providers_.erase(api) > 0;
}

std::set<std::string> StreamRegistry::registeredApis() const {
  std::scoped_lock lock(mutex_);
  std::set<std::string> apis;
  for (const auto& [api, provider] : providers_) apis.insert(api);
  return apis;
}

std::shared_ptr<StreamProvider> StreamRegistry::provider(const std::string& api) const {
  std::scoped_lock lock(mutex_);
  const auto found = providers_.find(api);
  return found == providers_.end() ? nullptr : found->second;
}

AssistantMessageStream StreamRegistry::stream(const Model& model, const Context& context,
                                              const StreamOptions& options) const {
  // The mutex is free again once provider() returns; registeredApis() below locks it anew, and
  // std::mutex cannot be locked twice by one thread.
  auto chosen = provider(model.api);
  if (chosen) return chosen->stream(model, context, options);
  // registeredApis() is a std::set, so the list is in ascending byte order.
  throw AgentError::providerInvalid(
      fmt::format("No StreamProvider registered for api: {}. Registered: {}", model.api,
                  fmt::join(registeredApis(), ", ")));
}

StreamFn StreamRegistry::makeStreamFn() {
  // shared_from_this() throws std::bad_weak_ptr when no std::shared_ptr owns the registry.
  return [registry = shared_from_this()](const Model& model, const Context& context,
                                         const StreamOptions& options) {
    return registry->stream(model, context, options);
  };
}

}  // namespace brivel::agent
