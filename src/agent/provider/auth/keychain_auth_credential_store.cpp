#include "agent/provider/auth/keychain_auth_credential_store.hpp"

#include <fmt/format.h>

#include <iostream>
#include <utility>

#include "agent/errors/agent_error.hpp"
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
      // on keys from the environment; failing here would end the lookup before them. The
      // error's text describes the bus, never an item.
      onDiagnostic_(fmt::format("{}: nothing read from the keychain: {}", itemPath(providerId),
                                error.what()));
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
