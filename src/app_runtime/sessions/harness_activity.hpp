#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_runtime_event_state.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/turn_id.hpp"

namespace brivel::runtime {

/// What a session's harness is running, as far as a runtime state rebuilt from the stored
/// branch cannot tell it: neither a turn's start nor a compaction's is stored, so a state
/// folded from the log alone shows a running turn as idle and hides its stop action. A plain
/// value owned by the session's reader thread.
class HarnessActivity {
 public:
  /// Follows one live event the state has taken, in the same order.
  void follow(const agent::AgentEvent& event);
  /// Takes what the harness runs after the state was rebuilt from the stored `branch`:
  /// `runningOperation` is the id of its running operation, none when it is idle. It must be
  /// read after the live stream was subscribed, so that the end of that operation still comes
  /// as a live event, which hands the flag back to the state.
  void catchUp(const std::optional<std::string>& runningOperation,
               const std::vector<agent::AgentEventEntry>& branch);
  /// `state` with the running flag the rebuild could not give.
  [[nodiscard]] agent::AgentRuntimeEventState over(agent::AgentRuntimeEventState state) const;

 private:
  enum class Kind { turn, compaction };

  // The turn whose start was followed live and whose end was not yet.
  std::optional<agent::TurnID> followedTurn_;
  // Whether a compaction's start was followed live and its end not yet.
  bool isCompactionFollowed_ = false;
  // What the last catch-up found running, until a live event tells how it goes on.
  std::optional<Kind> caughtUp_;
};

}  // namespace brivel::runtime
