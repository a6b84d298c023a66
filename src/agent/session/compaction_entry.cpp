/*
 * Converts a compaction to and from flat JSON: the shared helpers handle the common entry fields,
 * and the summary and its bookkeeping are handled here.
 */
#include "agent/session/compaction_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const CompactionEntry& entry) {
  // Keys already in an object stay beside the ones written here.
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "summary", entry.summary);
  platform::set(json, "firstKeptEntryId", entry.firstKeptEntryId);
  platform::set(json, "tokensBefore", entry.tokensBefore);
  platform::setIfPresent(json, "details", entry.details);
  platform::setIfPresent(json, "fromHook", entry.fromHook);
}

void from_json(const Json& json, CompactionEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.summary = platform::required<std::string>(json, "summary");
  entry.firstKeptEntryId = platform::required<std::string>(json, "firstKeptEntryId");
  // Required, so a line without the count is refused rather than read as zero tokens.
  entry.tokensBefore = platform::required<int64_t>(json, "tokensBefore");
  entry.details = platform::optional<JSONValue>(json, "details");
  entry.fromHook = platform::optional<bool>(json, "fromHook");
}

}  // namespace brivel::agent
