#pragma once

#include <string>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// Appends the stored form of `entry`'s line, without its line feed, to `out`: the same bytes
/// as encoding the entry's line through a JSON document, but the envelope and the commonest
/// events of a tool step are written straight from their fields, so a step's events are not
/// copied into a document first; any other event, and the rarer forms of those, go through
/// the document. Throws JsonEncodingError for a non-finite number.
void appendEventEntryDirectly(std::string& out, const AgentEventEntry& entry);

}  // namespace brivel::agent
