/*
 * Codes a failed model call, whose model may be missing, and masks credential headers when there
 * is one.
 */
#include "agent/io/events/llm_call_failed.hpp"

#include "agent/io/events/credential_header_redaction.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const LLMCallFailed& payload) {
  json = Json::object();
  platform::set(json, "id", payload.id);
  platform::set(json, "purpose", payload.purpose);
  // The redaction takes a whole model, so presence is tested here instead of through setIfPresent;
  // without a model no key is written.
  if (payload.model) {
    platform::set(json, "model", withCredentialHeadersRedacted(*payload.model));
  }
  platform::set(json, "error", payload.error);
}

void from_json(const Json& json, LLMCallFailed& payload) {
  platform::requireObject(json);
  payload.id = platform::required<LLMCallID>(json, "id");
  payload.purpose = platform::required<LLMRunPurpose>(json, "purpose");
  // A record without the key resets the model to none.
  payload.model = platform::optional<Model>(json, "model");
  payload.error = platform::required<AgentFailure>(json, "error");
}

}  // namespace brivel::agent
