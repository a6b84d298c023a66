#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/compaction/file_operations.hpp"
#include "agent/compaction/model_key_resolver.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// One summary request: a user message holding `promptText`, the given system prompt, no tools,
/// and options with only the signal, `maxTokens` and the key `auth` gives. Reads the whole
/// stream and gives the message of its last done or error event; none when the stream ended
/// without one. Throws what `auth`, `streamFn` and the stream throw. Blocks until done.
[[nodiscard]] std::optional<AssistantMessage> requestSummaryReply(
    const std::string& promptText, std::string_view systemPrompt, const Model& model,
    int64_t maxTokens, const StreamFn& streamFn, const ModelKeyResolver& auth,
    const std::shared_ptr<platform::CancellationSignal>& signal);

/// The texts of a reply's text blocks joined with line feeds; reasoning and tool calls left out.
[[nodiscard]] std::string summaryReplyText(const AssistantMessage& reply);

/// "<transcript>\n", the transcript of `messages` as the model would see them,
/// "\n</transcript>\n\n".
[[nodiscard]] std::string transcriptBlock(const std::vector<AgentMessage>& messages);

/// The read-files and modified-files blocks appended to a summary, led by an empty line; the
/// empty text when both lists are empty.
[[nodiscard]] std::string formatFileOperations(const FileOperations& operations);

}  // namespace brivel::agent
