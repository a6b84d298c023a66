#pragma once

#include <optional>
#include <string_view>

#include "agent/provider/anthropic/anthropic_stream_event.hpp"

namespace brivel::agent {

/// Reads the one event shape that makes up nearly all of a long reply without a JSON parser:
/// a "content_block_delta" carrying a text, input JSON or thinking fragment, written exactly as
/// the service writes it (keys in its order, no spaces). Gives nothing for any other text, even
/// equivalent JSON, and for anything the general reader would refuse, so callers fall back to
/// decodeAnthropicStreamEvent and get the same event (or the same failure) either way. Pure.
[[nodiscard]] std::optional<AnthropicStreamEvent::ContentBlockDelta> readCompactAnthropicDelta(
    std::string_view data);

}  // namespace brivel::agent
