#pragma once

#include <optional>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_stream_item.hpp"
#include "agent/harness/agent_runtime_event_state.hpp"
#include "agent/harness/operation_state.hpp"
#include "agent/io/agent_event_id.hpp"

namespace brivel::runtime {

/// What a session's harness is running, as far as a runtime state rebuilt from the stored
/// branch cannot tell it: neither a turn's start nor a compaction's is stored, so a state
/// folded from the log alone shows a running turn as idle and hides its stop action. A plain
/// value owned by the session's reader thread.
///
/// A turn's end comes as an event after the harness has closed its operation; a compaction's
/// end comes before (the harness still applies the settings held back meanwhile), and nothing
/// follows the close. So the harness's running compaction alone cannot tell one that is ending
/// from one that runs: the stored branch tells which compaction has ended.
class HarnessActivity {
 public:
  /// Follows one live item the state has taken, in the same order. At a branch change nothing
  /// runs: whatever starts after it announces its start on the same stream.
  void follow(const agent::AgentEventStreamItem& item);
  /// Takes what the harness runs (`operation`) after the state was rebuilt from the stored
  /// `branch`, when the live stream was subscribed anew and what it missed is unknown. It must
  /// be read after the stream was subscribed and `branch` loaded, so that an operation whose
  /// end `branch` does not hold ends on that stream, which hands the flag back to the state.
  void catchUp(const agent::OperationState& operation,
               const std::vector<agent::AgentEventEntry>& branch);
  /// Takes the stored `branch` the state was rebuilt from otherwise (the stored history at the
  /// start, a move to another branch): the compactions it holds have ended.
  void rebuilt(const std::vector<agent::AgentEventEntry>& branch);
  /// `state` with the running flag the rebuild could not give.
  [[nodiscard]] agent::AgentRuntimeEventState over(agent::AgentRuntimeEventState state) const;

 private:
  enum class Kind { turn, compaction };

  // Whether a compaction is known to have started, followed live or found at a catch-up, and
  // its end not yet.
  bool isCompactionOpen_ = false;
  // The stored end of the newest compaction known to have ended, followed live or folded from
  // the branch: a newer one on the branch is that of a compaction whose end was missed.
  std::optional<agent::AgentEventID> knownCompactionEnd_;
  // What the last catch-up found running, until a live event tells how it goes on.
  std::optional<Kind> caughtUp_;
};

}  // namespace brivel::runtime
