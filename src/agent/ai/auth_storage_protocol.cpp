/*
 * Supplies the defaults for a store that keeps only keys: looking up a whole credential finds
 * nothing, while storing one throws.
 */
#include "agent/ai/auth_storage_protocol.hpp"

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

std::optional<Credential> AuthStorageProtocol::credential(const std::string& /*provider*/) {
  return std::nullopt;
}

void AuthStorageProtocol::store(const Credential& /*credential*/, const std::string& provider) {
  throw AgentError::storage(StorageFailure::writeFailed(
      "auth-storage:" + provider, "credential metadata storage is not supported"));
}

}  // namespace brivel::agent
