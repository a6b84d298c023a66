#include "agent/compaction/compact.hpp"

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

// FIXME: summary requests are not made yet.
CompactionResult compact(const CompactionPreparation&, const Model&, const StreamFn&,
                         const ModelKeyResolver&, const std::optional<std::string>&,
                         const std::shared_ptr<platform::CancellationSignal>&) {
  throw AgentError::internalError("Compaction is not available yet");
}

}  // namespace brivel::agent
