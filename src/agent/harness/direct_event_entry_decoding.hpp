#pragma once

#include <optional>
#include <string_view>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// The entry of one stored event line (without its line feed), read straight from the text
/// without building a JSON document, which is most of the cost of opening a long history.
/// Nothing when the line is not one this reader knows how to read exactly (a header or footer,
/// an escaped or unknown member name, a repeated member, a null, a form the writer never
/// writes, or anything malformed): the caller then decodes the line in full, which gives the
/// same entry or the error the line deserves. Reads the commonest events' payloads itself and
/// hands any other event's text to the full parser; never throws a decoding error.
[[nodiscard]] std::optional<AgentEventEntry> decodeEventEntryDirectly(std::string_view line);

}  // namespace brivel::agent
