#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/auth/auth_credential_store.hpp"

namespace brivel::platform {
class Keychain;
}

namespace brivel::agent {

/// Keeps each provider's credential as one keychain item: service `keychainService`, account
/// the provider id, data the credential's compact JSON. Failures are AgentError storage cases
/// at the path "keychain:<provider id>"; their texts name the failed keychain call and its
/// status, never the item's data. Thread-safe (stateless over a thread-safe Keychain).
class KeychainAuthCredentialStore final : public AuthCredentialStore {
 public:
  KeychainAuthCredentialStore(std::shared_ptr<platform::Keychain> keychain,
                              std::string keychainService);

  [[nodiscard]] const std::string& keychainService() const noexcept { return keychainService_; }

  /// Data that is not a readable credential fails with readFailed "credential decode failed:
  /// ..."; the item stays until it is overwritten or deleted.
  [[nodiscard]] std::optional<Credential> readCredential(const std::string& providerId) override;
  void writeCredential(const Credential& credential, const std::string& providerId) override;
  [[nodiscard]] bool deleteCredential(const std::string& providerId) override;
  /// In the keychain's order, duplicates kept, item data never read; a keychain that cannot
  /// answer gives the empty list.
  [[nodiscard]] std::vector<std::string> providerIds() override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
  std::string keychainService_;
};

}  // namespace brivel::agent
