/*
 * Takes the descriptive fields out of a session's metadata record and carries them to and from
 * JSON. `from` fills the document, to_json writes it, and from_json reads the same keys back with
 * the same split between required and optional. A new field has to be added to all three, or it is
 * lost on the way to storage or back.
 */
#include "agent/session/app_session_metadata_document.hpp"

#include "agent/session/session_metadata.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

// Designated initialisers must keep the struct's declaration order. A field left out here would
// still compile and take its default, except that `title` takes the record's `name`.
AppSessionMetadataDocument AppSessionMetadataDocument::from(const SessionMetadata& metadata) {
  return {.title = metadata.name,
          .summary = metadata.summary,
          .tags = metadata.tags,
          .pinned = metadata.pinned,
          .starred = metadata.starred,
          .archived = metadata.archived,
          .deleted = metadata.deleted,
          .agentName = metadata.agentName,
          .model = metadata.model,
          .route = metadata.route,
          .reasoning = metadata.reasoning,
          .sandboxMode = metadata.sandboxMode,
          .archivedAt = metadata.archivedAt,
          .messageCount = metadata.messageCount};
}

void to_json(Json& json, const AppSessionMetadataDocument& value) {
  // Replaces whatever `json` held, so no key from an earlier value survives beside an absent
  // optional.
  json = Json::object();
  platform::setIfPresent(json, "title", value.title);
  platform::setIfPresent(json, "summary", value.summary);
  // An empty list is written too, because from_json requires the key.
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
  platform::setIfPresent(json, "archivedAt", value.archivedAt);
  platform::setIfPresent(json, "messageCount", value.messageCount);
}

void from_json(const Json& json, AppSessionMetadataDocument& value) {
  platform::requireObject(json);
  // Fields are assigned one at a time, so a failure leaves `value` partly changed: when "pinned"
  // is missing, the title, summary and tags have already been replaced.
  value.title = platform::optional<std::string>(json, "title");
  value.summary = platform::optional<std::string>(json, "summary");
  value.tags = platform::required<std::vector<std::string>>(json, "tags");
  value.pinned = platform::required<bool>(json, "pinned");
  value.starred = platform::required<bool>(json, "starred");
  value.archived = platform::required<bool>(json, "archived");
  value.deleted = platform::required<bool>(json, "deleted");
  // A missing key assigns an empty optional, which clears what a reused `value` held before.
  value.agentName = platform::optional<std::string>(json, "agentName");
  value.model = platform::optional<std::string>(json, "model");
  value.route = platform::optional<std::string>(json, "route");
  value.reasoning = platform::optional<ReasoningLevel>(json, "reasoning");
  value.sandboxMode = platform::optional<std::string>(json, "sandboxMode");
  value.archivedAt = platform::optional<int64_t>(json, "archivedAt");
  value.messageCount = platform::optional<int64_t>(json, "messageCount");
}

}  // namespace brivel::agent
