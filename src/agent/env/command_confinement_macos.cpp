// macOS has no mechanism behind CommandConfinement yet: the sandbox mode is not offered, and
// a confined command is refused rather than run unconfined.
#include <cerrno>

#include "agent/env/command_confinement.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_host.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {

struct ConfinementCache::State {};

ConfinementCache::ConfinementCache() = default;
ConfinementCache::~ConfinementCache() = default;

std::vector<ConfinementMechanism> CommandConfinement::availableMechanisms() { return {}; }

PreparedConfinement CommandConfinement::prepare(
    ConfinementMechanism /*mechanism*/, const ConfinementScope& /*scope*/,
    platform::ChildProcessOptions& /*options*/, ConfinementCache& /*cache*/) {
  throw platform::ChildProcessError::confinementFailed("confining a command on macOS", ENOSYS);
}

std::vector<std::string> CommandConfinement::closedFolders(const ConfinementScope& /*scope*/) {
  return {};
}

std::vector<std::string> CommandConfinement::takeRemovedGitFiles(ConfinementCache& /*cache*/) {
  return {};
}

}  // namespace brivel::agent
