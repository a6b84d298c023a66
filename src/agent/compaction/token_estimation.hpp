#pragma once

#include <cstdint>
#include <vector>

#include "agent/compaction/context_usage_estimate.hpp"
#include "agent/config/compaction_settings.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/usage.hpp"

namespace brivel::agent {

// Token counts without a tokenizer: four user-perceived characters to a token, rounded up,
// and 1000 for each image, audio or video block. All functions are pure.

/// The estimated tokens of one message's texts, tool-call arguments and media.
[[nodiscard]] int64_t estimateTokens(const AgentMessage& message);

/// The size of a context (oldest first): the usage of the newest assistant message that
/// reported a total and did not fail or abort, plus the estimates of the messages after it.
[[nodiscard]] ContextUsageEstimate estimateContextTokens(const std::vector<AgentMessage>& messages);
/// The same over messages held elsewhere, so a caller need not copy them into one list.
[[nodiscard]] ContextUsageEstimate estimateHeldContextTokens(
    const std::vector<const AgentMessage*>& messages);

/// The context size a usage reports: its total, or the sum of its parts when it has none.
[[nodiscard]] int64_t calculateContextTokens(const Usage& usage);

/// True when compaction is enabled and the context is larger than the window less the reserve.
[[nodiscard]] bool shouldCompact(int64_t contextTokens, int64_t contextWindow,
                                 const CompactionSettings& settings);

}  // namespace brivel::agent
