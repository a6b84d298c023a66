/*
 * Converts a session header to one flat JSON object and back, leaving the optional origin and
 * parent fields out of the object when they are absent.
 */
#include "agent/session/session_header.hpp"

#include "agent/session/session_document_coding.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const SessionHeader& value) {
  json = Json::object();
  platform::set(json, "type", std::string("session"));
  platform::set(json, "version", value.version);
  platform::set(json, "id", value.id);
  // 1500 ms is written as 1970-01-01T00:00:01Z and so reads back as 1000.
  platform::set(json, "timestamp", platform::formatIso8601Seconds(value.timestamp));
  platform::set(json, "cwd", value.cwd);
  platform::setIfPresent(json, "originSessionId", value.originSessionId);
  platform::setIfPresent(json, "originEventId", value.originEventId);
  platform::setIfPresent(json, "parentSession", value.parentSession);
}

// Fields are assigned as they are read, so a failure leaves the earlier ones changed: without
// "cwd" the error comes after version, id and timestamp are set.
void from_json(const Json& json, SessionHeader& value) {
  platform::requireObject(json);
  value.version = platform::valueOr<int64_t>(json, "version", 1);
  value.id = platform::required<std::string>(json, "id");
  value.timestamp = requiredDocumentDate(json, "timestamp");
  value.cwd = platform::required<std::string>(json, "cwd");
  value.originSessionId = platform::optional<std::string>(json, "originSessionId");
  value.originEventId = platform::optional<std::string>(json, "originEventId");
  value.parentSession = platform::optional<std::string>(json, "parentSession");
}

}  // namespace brivel::agent
