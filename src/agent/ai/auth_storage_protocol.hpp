#pragma once

#include <optional>
#include <string>

#include "agent/ai/credential.hpp"

namespace brivel::agent {

/// What providers, the run-time bindings and the Code Assist session resolver see of the
/// credential store: a key per provider id, run-time keys, and (optionally) whole credentials.
/// Implementations may be called from any thread at once; a call may block on a keychain or a
/// command-line login, so never call one while holding a lock of your own.
class AuthStorageProtocol {
 public:
  virtual ~AuthStorageProtocol() = default;

  /// The key to send for `provider`; nothing when no source has one (not an error). Throws
  /// AgentError when a source fails.
  virtual std::optional<std::string> getApiKey(const std::string& provider) = 0;
  /// Sets the in-memory key of `provider`, replacing an earlier one. Never fails.
  virtual void setRuntimeApiKey(std::string key, const std::string& provider) = 0;
  /// The whole credential of `provider`. This default knows none.
  virtual std::optional<Credential> credential(const std::string& provider);
  /// Stores `credential` for `provider`. This default refuses with AgentError
  /// storage(writeFailed) at "auth-storage:<provider>", so a key-only implementation need not
  /// write one.
  virtual void store(const Credential& credential, const std::string& provider);

 protected:
  AuthStorageProtocol() = default;
  AuthStorageProtocol(const AuthStorageProtocol&) = default;
  AuthStorageProtocol& operator=(const AuthStorageProtocol&) = default;
};

}  // namespace brivel::agent
