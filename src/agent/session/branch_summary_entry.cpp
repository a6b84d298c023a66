/*
 * Converts a branch summary to and from flat JSON, leaving the id, parent and timestamp to the
 * shared entry helpers.
 */
#include "agent/session/branch_summary_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const BranchSummaryEntry& entry) {
  // An object passed in keeps its other keys; a fresh null becomes an empty object.
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "fromId", entry.fromId);
  platform::set(json, "summary", entry.summary);
  platform::setIfPresent(json, "details", entry.details);
  // A held false is written, so it stays distinct from absent.
  platform::setIfPresent(json, "fromHook", entry.fromHook);
}

void from_json(const Json& json, BranchSummaryEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.fromId = platform::required<std::string>(json, "fromId");
  entry.summary = platform::required<std::string>(json, "summary");
  entry.details = platform::optional<JSONValue>(json, "details");
  entry.fromHook = platform::optional<bool>(json, "fromHook");
}

}  // namespace brivel::agent
