#pragma once

#include <string>

#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// Appends the stored form of `entry` to `out`: the same bytes as encoding it through a JSON
/// document, but the messages a tool step stores (a reply of text and tool calls, a tool's
/// text result) are written straight from their fields; any other entry, message or block goes
/// through the document. Throws JsonEncodingError for a non-finite number.
void appendSessionEntryDirectly(std::string& out, const SessionEntry& entry);

}  // namespace brivel::agent
