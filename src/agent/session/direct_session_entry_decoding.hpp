#pragma once

#include <optional>
#include <string_view>

#include "agent/session/agent_history_segment_line.hpp"

namespace brivel::agent {

/// The entry of one stored history line (without its line feed), read straight from the text
/// without building a JSON document: a pasted file makes a prompt's line megabytes long, and
/// the document and its copies were most of the cost of reading it. Reads message entries
/// whose message is a prompt, a reply or a tool's result of the blocks a conversation stores
/// (text, reasoning, tool calls). Nothing for anything else (a header or footer, another kind
/// of entry or message, another block, a member the full reader does not read or reads
/// differently, a repeated member, a null, anything malformed), never a decoding error: the
/// caller then decodes the line in full, which gives the same entry or the error the line
/// deserves. A message read back has a fresh identifier, as from the full reader.
[[nodiscard]] std::optional<AgentHistorySegmentEntry> decodeSegmentEntryLineDirectly(
    std::string_view line);

}  // namespace brivel::agent
