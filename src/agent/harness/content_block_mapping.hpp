#pragma once

#include <optional>
#include <vector>

#include "agent/messages/agent_content.hpp"
#include "agent/messages/content_block.hpp"

namespace brivel::agent {

/// The public form of one block of message content, as prompts, tool results and mailbox
/// bodies are published: text as it is, media by URL when it has one, else by its decoded
/// bytes. Media with neither a URL nor strictly valid padded base64 data, and blocks of an
/// unknown type, have no public form. Audio transcripts, video durations and file names are
/// not carried.
[[nodiscard]] std::optional<AgentContent> asAgentContent(const ContentBlock& block);

/// The public forms of `blocks`, in order, leaving out blocks that have none.
[[nodiscard]] std::vector<AgentContent> asAgentContents(const std::vector<ContentBlock>& blocks);

}  // namespace brivel::agent
