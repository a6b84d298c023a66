#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_loop_event.hpp"

namespace brivel::agent {

/// Translates one run's loop events into public events, in the order the loop reports them,
/// storing each reply block's completion once: a text or tool-call block completes when its
/// stream ends, so clients can close it while later blocks stream; a reasoning block completes
/// at the reply's end, the first moment its signature and redaction are known. The reply's end
/// completes only blocks whose stream end never came. Otherwise the same events as
/// `publicEvents`. Not thread-safe: one per harness, called from the run's thread.
class LoopEventTranslator {
 public:
  /// `liveOperationId` is taken by value, as by publicEvents.
  [[nodiscard]] std::vector<AgentEvent> translate(const AgentLoopEvent& event,
                                                  std::optional<std::string> liveOperationId,
                                                  const Model& model);

 private:
  // The blocks of the reply being streamed whose completion has been published: content
  // blocks by block id, tool calls by call id.
  std::unordered_set<std::string> completedBlocks_;
};

}  // namespace brivel::agent
