#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "agent/ai/stream_fn.hpp"
#include "agent/ai/stream_provider.hpp"

namespace brivel::agent {

/// Routes each model request to the provider registered for the model's `api`, at most one
/// provider per identifier. Created once by the app and held by std::shared_ptr (makeStreamFn
/// needs that); every operation is safe from any thread.
///
/// Locking: one mutex guards the provider map and is held only to read or change it. A
/// provider's stream() runs outside it, so a slow provider never holds up registrations or
/// other requests.
class StreamRegistry : public std::enable_shared_from_this<StreamRegistry> {
 public:
  StreamRegistry() = default;
  StreamRegistry(const StreamRegistry&) = delete;
  StreamRegistry& operator=(const StreamRegistry&) = delete;

  /// Stores `provider` under its api(), silently replacing any provider stored there.
  void registerProvider(std::shared_ptr<StreamProvider> provider);
  /// Registers the providers in order; of two with the same api() the later one stays.
  void registerProviders(const std::vector<std::shared_ptr<StreamProvider>>& providers);
  /// Removes the provider stored under exactly `api`; false when there was none.
  bool unregister(const std::string& api);
  /// The identifiers currently registered.
  [[nodiscard]] std::set<std::string> registeredApis() const;
  /// The provider stored under exactly `api`, or null.
  [[nodiscard]] std::shared_ptr<StreamProvider> provider(const std::string& api) const;

  /// Hands the request to the provider of `model.api` (exact match) and gives back its stream
  /// unchanged; what the provider throws passes through. Throws
  /// AgentError::providerInvalid("No StreamProvider registered for api: <api>. Registered:
  /// <sorted identifiers, joined by ", ">") when there is none.
  [[nodiscard]] AssistantMessageStream stream(const Model& model, const Context& context,
                                              const StreamOptions& options) const;

  /// A stream function over stream(); it keeps the registry alive as long as it exists. The
  /// registry must be owned by a std::shared_ptr.
  [[nodiscard]] StreamFn makeStreamFn();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StreamProvider>> providers_;
};

}  // namespace brivel::agent
