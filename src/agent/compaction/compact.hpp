#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/compaction/compaction_preparation.hpp"
#include "agent/compaction/compaction_result.hpp"
#include "agent/compaction/model_key_resolver.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// Has the model summarise a prepared compaction and returns the summary, with the lists of
/// files read and changed appended and kept as details. At a split turn the history and the
/// turn's prefix are summarised by two concurrent requests. Blocks until done.
///
/// Throws what the key resolver, the stream function or a stream throws, and
/// AgentError::internalError when a reply ends in error or without a final event. A reply the
/// provider ended as aborted (the signal fired) throws AgentError::cancelled, so that nothing
/// partial is ever recorded as the summary.
[[nodiscard]] CompactionResult compact(const CompactionPreparation& preparation, const Model& model,
                                       const StreamFn& streamFn, const ModelKeyResolver& auth,
                                       const std::optional<std::string>& customInstructions,
                                       const std::shared_ptr<platform::CancellationSignal>& signal);

/// The summary of the history `messages`: the transcript, the previous summary when there is one
/// (the prompt then asks for an update of it), and the summarisation instructions with any
/// `customInstructions`, in one request whose reply may use 80% of `reserveTokens`. Blocks until
/// done and throws as `compact` does.
[[nodiscard]] std::string generateSummary(
    const std::vector<AgentMessage>& messages, const Model& model, uint32_t reserveTokens,
    const StreamFn& streamFn, const ModelKeyResolver& auth,
    const std::optional<std::string>& customInstructions,
    const std::optional<std::string>& previousSummary,
    const std::shared_ptr<platform::CancellationSignal>& signal);

/// The summary of the first part of a turn cut by the compaction, in one request whose reply may
/// use half of `reserveTokens`. Blocks until done and throws as `compact` does.
[[nodiscard]] std::string generateTurnPrefixSummary(
    const std::vector<AgentMessage>& messages, const Model& model, uint32_t reserveTokens,
    const StreamFn& streamFn, const ModelKeyResolver& auth,
    const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
