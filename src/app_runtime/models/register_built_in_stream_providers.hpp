#pragma once

#include <memory>

namespace brivel::agent {
class AuthStorageProtocol;
class StreamRegistry;
}  // namespace brivel::agent

namespace brivel::platform {
class HttpClient;
}

namespace brivel::runtime {

/// Registers one streaming provider for each protocol of the built-in route table, each over
/// the process's credential store and HTTP client; a provider already registered under the
/// same protocol is replaced. Called once by the composition root at start-up.
void registerBuiltInStreamProviders(agent::StreamRegistry& registry,
                                    const std::shared_ptr<agent::AuthStorageProtocol>& auth,
                                    const std::shared_ptr<platform::HttpClient>& http);

}  // namespace brivel::runtime
