/*
 * Converts a model change to and from JSON, passing each model through
 * withCredentialHeadersRedacted on the way out, so a payload read back need not equal the one
 * written.
 */
#include "agent/io/events/model_changed.hpp"

#include "agent/io/events/credential_header_redaction.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ModelChanged& payload) {
  json = Json::object();
  // An absent `from` leaves the key out, which reading accepts.
  if (payload.from) platform::set(json, "from", withCredentialHeadersRedacted(*payload.from));
  platform::set(json, "to", withCredentialHeadersRedacted(payload.to));
}

void from_json(const Json& json, ModelChanged& payload) {
  platform::requireObject(json);
  payload.from = platform::optional<Model>(json, "from");
  payload.to = platform::required<Model>(json, "to");
}

}  // namespace brivel::agent
