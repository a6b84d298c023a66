#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_loop_event.hpp"

namespace brivel::agent {

struct AssistantMessage;

/// Translates one run's loop events into public events, in the order the loop reports them,
/// storing each reply block's completion once: a text or tool-call block completes when its
/// stream ends, so clients can close it while later blocks stream; a reasoning block completes
/// at the reply's end, the first moment its signature and redaction are known. The reply's end
/// completes only blocks whose stream end never came. Otherwise the same events as
/// `publicEvents`, with one addition: a reply cut short (aborted, failed, or ended by a failed
/// run) also completes the text and reasoning it streamed so far, ahead of its failure and its
/// turn's end, so a transcript read back from the log shows what the person read live. The
/// session tree still leaves such a reply out, so the model never sees it. Not thread-safe:
/// one per harness, called from the run's thread.
class LoopEventTranslator {
 public:
  /// `liveOperationId` is taken by value, as by publicEvents.
  [[nodiscard]] std::vector<AgentEvent> translate(const AgentLoopEvent& event,
                                                  std::optional<std::string> liveOperationId,
                                                  const Model& model);

 private:
  /// The completions of the text and reasoning blocks of `reply` not completed yet, in block
  /// order; blocks that streamed nothing are left out, as they showed nothing.
  [[nodiscard]] std::vector<AgentEvent> partialCompletions(const AssistantMessage& reply,
                                                           const std::string& turnId) const;

  // The blocks of the reply being streamed whose completion has been published: content
  // blocks by block id, tool calls by call id.
  std::unordered_set<std::string> completedBlocks_;
};

}  // namespace brivel::agent
