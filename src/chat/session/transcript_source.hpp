#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/started_event_stream.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_failure.hpp"

namespace brivel::runtime {
class Session;
}  // namespace brivel::runtime

namespace brivel::chat {

/// Where a transcript reads its history and sends the user's retries. The reads block on I/O
/// and throw their failures; the controller calls them off the GUI thread only. A plain value of
/// callables, so a test can stand a failing read in for one of a real session's.
struct TranscriptSource {
  std::function<agent::StartedEventStream(int64_t initialCount)> eventStream;
  std::function<std::vector<agent::AgentEventEntry>(
      const std::optional<agent::AgentEventID>& branch, int64_t count)>
      loadLatest;
  std::function<std::vector<agent::AgentEventEntry>(const agent::AgentEventID& before,
                                                    int64_t count)>
      loadBefore;
  /// The branch that ends at `branch` from its start: its first `count` entries (`after`
  /// absent) or the `count` after `after`, oldest first; `branch` is the last a read gives.
  std::function<std::vector<agent::AgentEventEntry>(
      const std::optional<agent::AgentEventID>& after, const agent::AgentEventID& branch,
      int64_t count)>
      loadFromStart;
  std::function<void()> retryLastUserTurn;
  /// How a failed reply tells its failure to a person; called off the GUI thread. Empty: the
  /// failure's display text.
  std::function<std::string(const agent::AgentFailure&)> failureText;

  /// The reads and retries of one session, which the source keeps alive.
  [[nodiscard]] static TranscriptSource of(std::shared_ptr<runtime::Session> session);
};

}  // namespace brivel::chat
