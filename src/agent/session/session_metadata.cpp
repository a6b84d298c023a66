/*
 * Compares session records and converts them to and from JSON objects. The two conversions mirror
 * each other key by key: what to_json writes unconditionally, from_json requires, and what it
 * writes only when present, from_json reads as optional. A new field therefore has to be added to
 * both conversions and to the comparison, or it is lost or ignored without an error.
 */
#include "agent/session/session_metadata.hpp"

#include "agent/session/session_document_coding.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Flags, numbers and the reasoning level must match exactly, while texts go through textEquals.
// createdAt is compared to the millisecond although its JSON form has whole seconds, so a record
// created at 1500 does not equal its own copy read back from JSON.
bool SessionMetadata::operator==(const SessionMetadata& other) const {
  using platform::textEquals;
  return textEquals(id, other.id) && textEquals(cwd, other.cwd) &&
         createdAt == other.createdAt && textEquals(name, other.name) &&
         textEquals(parentSessionId, other.parentSessionId) &&
         textEquals(originEventId, other.originEventId) &&
         textEquals(filePath, other.filePath) && textEquals(summary, other.summary) &&
         textEquals(tags, other.tags) && pinned == other.pinned && starred == other.starred &&
         archived == other.archived && deleted == other.deleted &&
         textEquals(agentName, other.agentName) && textEquals(model, other.model) &&
         textEquals(route, other.route) && reasoning == other.reasoning &&
         textEquals(sandboxMode, other.sandboxMode) && archivedAt == other.archivedAt &&
         messageCount == other.messageCount;
}

void to_json(Json& json, const SessionMetadata& value) {
  // Replaces whatever json held, so no key of an earlier record can stand in for a field that is
  // absent here.
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::set(json, "cwd", value.cwd);
  platform::set(json, "createdAt", platform::formatIso8601Seconds(value.createdAt));
  platform::setIfPresent(json, "name", value.name);
  platform::setIfPresent(json, "parentSessionId", value.parentSessionId);
  platform::setIfPresent(json, "originEventId", value.originEventId);
  platform::setIfPresent(json, "filePath", value.filePath);
  platform::setIfPresent(json, "summary", value.summary);
  // An empty list is written too, because from_json fails without the key.
  platform::set(json, "tags", value.tags);
  platform::set(json, "pinned", value.pinned);
  platform::set(json, "starred", value.starred);
  platform::set(json, "archived", value.archived);
  platform::set(json, "deleted", value.deleted);
  platform::setIfPresent(json, "agentName", value.agentName);
  platform::setIfPresent(json, "model", value.model);
  platform::setIfPresent(json, "route", value.route);
  platform::setIfPresent(json, "reasoning", value.reasoning);
  platform::setIfPresent(json, "sandboxMode", value.sandboxMode);
  // Kept as "metadata.json" keeps them, so a record passed through this form loses nothing.
  platform::setIfPresent(json, "archivedAt", value.archivedAt);
  platform::setIfPresent(json, "messageCount", value.messageCount);
}

// Fills value in place, field by field. When a later field fails, the earlier ones are already
// overwritten, so the caller should drop the value then.
void from_json(const Json& json, SessionMetadata& value) {
  platform::requireObject(json);
  value.id = platform::required<std::string>(json, "id");
  value.cwd = platform::required<std::string>(json, "cwd");
  value.createdAt = requiredDocumentDate(json, "createdAt");
  // A missing optional key assigns an empty optional, which clears what a reused value held
  // before.
  value.name = platform::optional<std::string>(json, "name");
  value.parentSessionId = platform::optional<std::string>(json, "parentSessionId");
  value.originEventId = platform::optional<std::string>(json, "originEventId");
  value.filePath = platform::optional<std::string>(json, "filePath");
  value.summary = platform::optional<std::string>(json, "summary");
  value.tags = platform::required<std::vector<std::string>>(json, "tags");
  value.pinned = platform::required<bool>(json, "pinned");
  value.starred = platform::required<bool>(json, "starred");
  value.archived = platform::required<bool>(json, "archived");
  value.deleted = platform::required<bool>(json, "deleted");
  value.agentName = platform::optional<std::string>(json, "agentName");
  value.model = platform::optional<std::string>(json, "model");
  value.route = platform::optional<std::string>(json, "route");
  value.reasoning = platform::optional<ReasoningLevel>(json, "reasoning");
  value.sandboxMode = platform::optional<std::string>(json, "sandboxMode");
  // Read as a plain integer, unlike createdAt, so its milliseconds survive the round trip.
  value.archivedAt = platform::optional<int64_t>(json, "archivedAt");
  value.messageCount = platform::optional<int64_t>(json, "messageCount");
}

}  // namespace brivel::agent
