#include "agent/provider/auth/keychain_auth_credential_store.hpp"

#include <fmt/format.h>

#include <iostream>
#include <string_view>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/resolve_credential_from_environment.hpp"
#include "platform/json_coding.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_error.hpp"

namespace brivel::agent {
namespace {

using platform::KeychainError;

std::string itemPath(const std::string& providerId) { return "keychain:" + providerId; }

// "<call> OSStatus <status>: <description>". The keychain calls keep the names and statuses
// they have on macOS so that a failure reads the same everywhere; the description says what
// went wrong on this machine (a missing Secret Service, a locked keyring).
std::string statusReason(std::string_view call, const KeychainError& error) {
  return fmt::format("{} OSStatus {}: {}", call,
                     error.status().value_or(KeychainError::kStatusIOFailure), error.what());
}

// Said where no keyring exists at all: the macOS call names and statuses of the other failures
// would mean nothing to the user, who needs to know where a key can go instead.
constexpr std::string_view kNoKeyring =
    "no keyring is available (no Secret Service is running on this desktop)";

void writeKeychainDiagnosticToStandardError(const std::string& line) {
  std::cerr << "brivel: " << line << '\n';
}

}  // namespace

KeychainAuthCredentialStore::KeychainAuthCredentialStore(
    std::shared_ptr<platform::Keychain> keychain, std::string keychainService,
    DiagnosticHandler onDiagnostic)
    : keychain_(std::move(keychain)),
      keychainService_(std::move(keychainService)),
      onDiagnostic_(onDiagnostic ? std::move(onDiagnostic)
                                 : writeKeychainDiagnosticToStandardError) {}

std::optional<Credential> KeychainAuthCredentialStore::readCredential(
    const std::string& providerId) {
  std::optional<std::string> data;
  try {
    data = keychain_->read(keychainService_, providerId);
  } catch (const KeychainError& error) {
    if (error.kind() == KeychainError::Kind::serviceUnavailable) {
      // A desktop without a Secret Service (a bare window manager, a container) can still run
      // on keys from the environment; failing here would end the lookup before them. Every
      // lookup would meet the same missing service, so it is said once.
      if (!hasReportedMissingKeyring_.exchange(true)) {
        onDiagnostic_(
            fmt::format("{}, so saved keys cannot be read; give a key in its "
                        "environment variable instead, such as {} for {}",
                        kNoKeyring, apiKeyEnvironmentVariable(providerId), providerId));
      }
      return std::nullopt;
    }
    if (error.kind() == KeychainError::Kind::nonDataItem) {
      throw AgentError::storage(StorageFailure::readFailed(
          itemPath(providerId), "SecItemCopyMatching returned non-data item"));
    }
    throw AgentError::storage(StorageFailure::readFailed(
        itemPath(providerId), statusReason("SecItemCopyMatching", error)));
  }
  if (!data) return std::nullopt;
  try {
    return platform::decode<Credential>(platform::parseJson(*data));
  } catch (const platform::JsonDecodingError& error) {
    throw AgentError::storage(StorageFailure::readFailed(
        itemPath(providerId), std::string("credential decode failed: ") + error.what()));
  }
}

void KeychainAuthCredentialStore::writeCredential(const Credential& credential,
                                                  const std::string& providerId) {
  const auto data = platform::dumpJson(platform::encode(credential));
  try {
    keychain_->write(keychainService_, providerId, data);
  } catch (const KeychainError& error) {
    if (error.kind() == KeychainError::Kind::serviceUnavailable) {
      throw AgentError::storage(StorageFailure::writeFailed(
          itemPath(providerId),
          fmt::format("{}, so the key cannot be saved; give it in the environment variable {} "
                      "instead",
                      kNoKeyring, apiKeyEnvironmentVariable(providerId))));
    }
    const auto call =
        error.operation() == KeychainError::Operation::add ? "SecItemAdd" : "SecItemUpdate";
    throw AgentError::storage(
        StorageFailure::writeFailed(itemPath(providerId), statusReason(call, error)));
  }
}

bool KeychainAuthCredentialStore::deleteCredential(const std::string& providerId) {
  try {
    return keychain_->remove(keychainService_, providerId);
  } catch (const KeychainError& error) {
    if (error.kind() == KeychainError::Kind::serviceUnavailable) {
      throw AgentError::storage(StorageFailure::writeFailed(
          itemPath(providerId), fmt::format("{}, so no saved key can be removed", kNoKeyring)));
    }
    throw AgentError::storage(
        StorageFailure::writeFailed(itemPath(providerId), statusReason("SecItemDelete", error)));
  }
}

std::vector<std::string> KeychainAuthCredentialStore::providerIds() {
  try {
    return keychain_->accounts(keychainService_);
  } catch (const KeychainError&) {
    // A listing is advisory (settings screens); a keychain that cannot answer lists nothing.
    return {};
  }
}

}  // namespace brivel::agent
