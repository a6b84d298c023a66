#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/compaction/compaction_preparation.hpp"
#include "agent/compaction/compaction_result.hpp"
#include "agent/compaction/model_key_resolver.hpp"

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
[[nodiscard]] CompactionResult compact(const CompactionPreparation& preparation,
                                       const Model& model, const StreamFn& streamFn,
                                       const ModelKeyResolver& auth,
                                       const std::optional<std::string>& customInstructions,
                                       const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
