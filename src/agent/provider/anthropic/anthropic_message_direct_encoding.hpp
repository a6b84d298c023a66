#pragma once

#include <string>

#include "agent/provider/anthropic/anthropic_message.hpp"

namespace brivel::agent {

/// Appends the text of `message` to `out`, byte for byte what dumpJson(encode(message)) gives,
/// written straight from its fields: each step of a conversation writes its new messages, and
/// building a JSON document for each costs more than the rest of the request. Media blocks,
/// rare and written once, go through their document. Throws JsonEncodingError for a
/// non-finite number in a tool call's input.
void appendAnthropicMessageDirectly(std::string& out, const AnthropicMessage& message);

}  // namespace brivel::agent
