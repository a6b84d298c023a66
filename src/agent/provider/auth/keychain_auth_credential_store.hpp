#pragma once

#include <atomic>
#include <functional>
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
/// status, never the item's data. Where no keyring exists at all they say so in plain words
/// and name the environment variable that gives a key instead. Thread-safe over a thread-safe
/// Keychain.
class KeychainAuthCredentialStore final : public AuthCredentialStore {
 public:
  /// Receives one line about a condition the caller goes on past; never holds item data.
  using DiagnosticHandler = std::function<void(const std::string& line)>;

  /// Without `onDiagnostic` diagnostics go to standard error.
  KeychainAuthCredentialStore(std::shared_ptr<platform::Keychain> keychain,
                              std::string keychainService, DiagnosticHandler onDiagnostic = {});

  [[nodiscard]] const std::string& keychainService() const noexcept { return keychainService_; }

  /// Data that is not a readable credential fails with readFailed "credential decode failed:
  /// ..."; the item stays until it is overwritten or deleted. A keychain that cannot be
  /// reached at all (no Secret Service) holds nothing: the lookup gives nothing, so keys from
  /// later sources (the environment) still work on such machines, and the first such lookup
  /// of this store reports one diagnostic saying so; later ones stay quiet.
  [[nodiscard]] std::optional<Credential> readCredential(const std::string& providerId) override;
  void writeCredential(const Credential& credential, const std::string& providerId) override;
  [[nodiscard]] bool deleteCredential(const std::string& providerId) override;
  /// In the keychain's order, duplicates kept, item data never read; a keychain that cannot
  /// answer gives the empty list.
  [[nodiscard]] std::vector<std::string> providerIds() override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
  std::string keychainService_;
  DiagnosticHandler onDiagnostic_;
  std::atomic<bool> hasReportedMissingKeyring_ = false;
};

}  // namespace brivel::agent
