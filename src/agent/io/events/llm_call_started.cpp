/*
 * Codes the start of a model call as a JSON object with three required keys: id, purpose and
 * model.
 */
#include "agent/io/events/llm_call_started.hpp"

#include "agent/io/events/credential_header_redaction.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const LLMCallStarted& payload) {
  json = Json::object();
  platform::set(json, "id", payload.id);
  platform::set(json, "purpose", payload.purpose);
  // Passed by value to the redaction, so the payload's own headers keep their values.
  platform::set(json, "model", withCredentialHeadersRedacted(payload.model));
}

void from_json(const Json& json, LLMCallStarted& payload) {
  platform::requireObject(json);
  payload.id = platform::required<LLMCallID>(json, "id");
  payload.purpose = platform::required<LLMRunPurpose>(json, "purpose");
  payload.model = platform::required<Model>(json, "model");
}

}  // namespace brivel::agent
