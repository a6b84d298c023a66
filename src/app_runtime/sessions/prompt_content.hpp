#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/agent_content.hpp"
#include "agent/messages/content_block.hpp"

namespace brivel::runtime {

/// A prompt's content: the text first (also when empty), then one item per block in order.
/// An unknown block, or a media block with neither URL nor data, is left out; a URL wins over
/// data; an audio block loses its transcript and a video block its duration; only a file
/// keeps its name. Inline data is standard padded base64, line breaks allowed (MIME wraps
/// it); any other invalid data throws AttachmentError::notBase64 naming the media type,
/// since sending the text's bytes as the image would hand the model corrupt media.
[[nodiscard]] std::vector<agent::AgentContent> promptContent(
    const std::string& text, const std::vector<agent::ContentBlock>& blocks);

/// One block as prompt content; none for a block that carries nothing to send.
[[nodiscard]] std::optional<agent::AgentContent> promptItem(const agent::ContentBlock& block);

}  // namespace brivel::runtime
