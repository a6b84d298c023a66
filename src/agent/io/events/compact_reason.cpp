/*
 * Turns a compaction reason into its raw text and back, and stores it in JSON as that text.
 */
#include "agent/io/events/compact_reason.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(CompactReason reason) {
  switch (reason) {
    case CompactReason::automatic:
      return "automatic";
    case CompactReason::manual:
      return "manual";
  }
  return "automatic";
}

std::optional<CompactReason> compactReasonFromString(std::string_view text) {
  // Compares with toString's own output, so the spellings live only in the switch; a new
  // enumerator must be added here too.
  for (const auto reason : {CompactReason::automatic, CompactReason::manual}) {
    if (text == toString(reason)) return reason;
  }
  return std::nullopt;
}

void to_json(Json& json, CompactReason reason) { json = std::string(toString(reason)); }

void from_json(const Json& json, CompactReason& reason) {
  const auto text = platform::decodeString(json);
  const auto parsed = compactReasonFromString(text);
  // Must not return for unknown text, because the next line dereferences parsed.
  if (!parsed) platform::throwUnknownCase("CompactReason", text);
  reason = *parsed;
}

}  // namespace brivel::agent
