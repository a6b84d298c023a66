#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_segment_footer.hpp"
#include "agent/harness/agent_event_segment_header.hpp"
#include "agent/harness/direct_event_entry_decoding.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One line of an event-log segment file: the header, an entry or the footer. Stored as one
/// flat object whose "type" ("header", "entry" or "footer") stands beside the record's own
/// keys. A plain value; a header never equals an entry or a footer.
struct AgentEventSegmentLine {
  std::variant<AgentEventSegmentHeader, AgentEventEntry, AgentEventSegmentFooter> record;

  bool operator==(const AgentEventSegmentLine&) const = default;
};

void to_json(Json& json, const AgentEventSegmentLine& line);
/// "type" must be one of the three tags, spelled exactly; no kind is guessed.
void from_json(const Json& json, AgentEventSegmentLine& line);

/// The line as stored: compact JSON with sorted keys followed by one line feed.
[[nodiscard]] std::string encodeEventSegmentLine(const AgentEventSegmentLine& line);
/// The line of an entry, the same bytes as `encodeEventSegmentLine` gives, without copying the
/// entry into a line first: a prompt's images can be megabytes.
[[nodiscard]] std::string encodeEventEntryLine(const AgentEventEntry& entry);
/// One stored line, with or without its line feed. Throws JsonDecodingError. With the line's
/// `place` in its file, large media may be left there (see decodeEventEntryDirectly).
[[nodiscard]] AgentEventSegmentLine decodeEventSegmentLine(
    std::string_view text, const std::optional<StoredLinePlace>& place = std::nullopt);

}  // namespace brivel::agent
