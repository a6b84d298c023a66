#pragma once

#include <optional>

#include "agent/harness/agent_event_stream_item.hpp"
#include "agent/harness/agent_runtime_event_state.hpp"
#include "agent/harness/operation_state.hpp"

namespace brivel::runtime {

/// What a session's harness is running, as far as a runtime state rebuilt from the stored
/// branch cannot tell it: neither a turn's start nor a compaction's is stored, so a state
/// folded from the log alone shows a running turn as idle and hides its stop action. A plain
/// value owned by the session's reader thread.
///
/// A turn's end comes as an event after the harness has closed its operation; a compaction's
/// end comes before (the harness still applies the settings held back meanwhile), and nothing
/// follows the close. The harness tells a compaction that is only being closed apart from one
/// that runs: the ends the stored branch holds cannot, as the newest may be that of an earlier
/// compaction that failed or was stopped before the running one began.
class HarnessActivity {
 public:
  /// Follows one live item the state has taken, in the same order: from an operation's start
  /// or end on, the live events tell the state how it goes on. At a branch change nothing
  /// runs: whatever starts after it announces its start on the same stream.
  void follow(const agent::AgentEventStreamItem& item);
  /// Takes what the harness runs (`operation`) after the state was rebuilt from the stored
  /// branch, when the live stream was subscribed anew and what it missed is unknown. It must be
  /// read after the stream was subscribed and the branch loaded, so that an operation whose end
  /// the branch does not hold ends on that stream, which hands the flag back to the state.
  void catchUp(const agent::OperationState& operation);
  /// `state` with the running flag the rebuild could not give.
  [[nodiscard]] agent::AgentRuntimeEventState over(agent::AgentRuntimeEventState state) const;

 private:
  enum class Kind { turn, compaction };

  // What the last catch-up found running, until a live event tells how it goes on.
  std::optional<Kind> caughtUp_;
};

}  // namespace brivel::runtime
