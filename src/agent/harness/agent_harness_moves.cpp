#include "agent/harness/agent_harness.hpp"

#include <exception>
#include <optional>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/event_log_storage_path.hpp"
#include "agent/session/session_manager.hpp"

// The event log's half of a move: reading and setting its leaf, and following a session move
// onto the event the log still holds.
namespace brivel::agent {

namespace {

AgentError eventLogStorageFailure(const std::exception_ptr& error, const std::string& operation) {
  std::string description = "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    description = thrown.what();
  } catch (...) {
    // Keeps the fixed text: the error says nothing of itself.
  }
  return AgentError::storage(
      StorageFailure::writeFailed(std::string(kEventLogStoragePath),
                                  operation + " failed: " + description)
          .causedBy(error));
}

}  // namespace

std::optional<AgentEventID> AgentHarness::currentEventLogLeaf() {
  if (!eventLog_) return std::nullopt;
  try {
    return eventLog_->currentLeaf();
  } catch (...) {
    throw eventLogStorageFailure(std::current_exception(), "read current leaf");
  }
}

void AgentHarness::setEventLogLeaf(const std::optional<AgentEventID>& leaf) {
  if (!eventLog_) return;
  try {
    eventLog_->setCurrentLeaf(leaf);
  } catch (...) {
    throw eventLogStorageFailure(std::current_exception(), "set current leaf");
  }
}

bool AgentHarness::setEventLogLeafIfStored(const AgentEventID& leaf) {
  if (!eventLog_) return true;
  try {
    eventLog_->setCurrentLeaf(leaf);
    return true;
  } catch (const AgentEventLogError& error) {
    // The line that held the event was lost, which refuses no write.
    if (error.kind() == AgentEventLogError::Kind::missingEntry &&
        error.payload() == leaf.rawValue) {
      return false;
    }
    throw eventLogStorageFailure(std::current_exception(), "set current leaf");
  } catch (...) {
    throw eventLogStorageFailure(std::current_exception(), "set current leaf");
  }
}

void AgentHarness::completeMoveInEventLog(const std::optional<std::string>& entryId,
                                          const std::optional<std::string>& sessionLeafBefore) {
  try {
    // An entry without an event of its own (a tool's result, a history from before the log)
    // shows as the branch up to the nearest one that has: a log left where it was would
    // disagree with the session's tip, and the next open would take the move back. So does an
    // entry whose events the log lost with their lines (a turn's end zeroed by a power cut): the
    // log's leaf goes to the newest of them it still holds, else to an entry's above it.
    for (auto entry = entryId; entry; entry = session_->getLinkedParentId(*entry)) {
      const auto mapped = eventLeaves_.eventFor(*entry);
      if (!mapped) continue;
      if (!*mapped) break;
      if (setEventLogLeafIfStored(**mapped)) return;
      for (const auto& earlier : eventLeaves_.earlierEventsFor(*entry)) {
        if (setEventLogLeafIfStored(earlier)) return;
      }
    }
    setEventLogLeaf(std::nullopt);
  } catch (...) {
    // When the disk refuses this too, the next open brings the stored tip to the log's leaf.
    session_->restoreLeaf(sessionLeafBefore);
    throw;
  }
}

}  // namespace brivel::agent
