#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ai/credential.hpp"

namespace brivel::agent {

/// The persistent layer under AuthStorage: one Credential per provider id in some secret
/// store. Implementations must be safe to call from any thread at once: AuthStorage calls them
/// without holding its own lock. Failures are AgentError storage cases.
class AuthCredentialStore {
 public:
  virtual ~AuthCredentialStore() = default;

  /// The stored credential; nothing when none is stored.
  [[nodiscard]] virtual std::optional<Credential> readCredential(const std::string& providerId) = 0;
  /// Creates or replaces the provider's credential.
  virtual void writeCredential(const Credential& credential, const std::string& providerId) = 0;
  /// True when a credential was deleted, false when there was none.
  [[nodiscard]] virtual bool deleteCredential(const std::string& providerId) = 0;
  /// The provider ids with a stored credential; never fails (a store that cannot answer lists
  /// none).
  [[nodiscard]] virtual std::vector<std::string> providerIds() = 0;

 protected:
  AuthCredentialStore() = default;
  AuthCredentialStore(const AuthCredentialStore&) = default;
  AuthCredentialStore& operator=(const AuthCredentialStore&) = default;
};

}  // namespace brivel::agent
