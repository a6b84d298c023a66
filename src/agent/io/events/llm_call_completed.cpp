/*
 * Codes a completed model call, masking credential headers in its model, and defines equality for
 * such records.
 */
#include "agent/io/events/llm_call_completed.hpp"

#include "agent/io/events/credential_header_redaction.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Written out because the provider's response id is compared by canonical equivalence; the other
// fields use their own equality.
bool operator==(const LLMCallCompleted& left, const LLMCallCompleted& right) {
  return left.id == right.id && left.purpose == right.purpose && left.model == right.model &&
         platform::textEquals(left.providerResponseId, right.providerResponseId) &&
         left.usage == right.usage;
}

void to_json(Json& json, const LLMCallCompleted& payload) {
  json = Json::object();
  platform::set(json, "id", payload.id);
  platform::set(json, "purpose", payload.purpose);
  // Only the written copy is redacted. A model whose credential header held a real value therefore
  // differs from the original once read back.
  platform::set(json, "model", withCredentialHeadersRedacted(payload.model));
  platform::setIfPresent(json, "providerResponseId", payload.providerResponseId);
  platform::setIfPresent(json, "usage", payload.usage);
}

void from_json(const Json& json, LLMCallCompleted& payload) {
  platform::requireObject(json);
  // Fields are assigned one by one, so after an exception payload may mix new and old values.
  payload.id = platform::required<LLMCallID>(json, "id");
  payload.purpose = platform::required<LLMRunPurpose>(json, "purpose");
  payload.model = platform::required<Model>(json, "model");
  payload.providerResponseId = platform::optional<std::string>(json, "providerResponseId");
  payload.usage = platform::optional<Usage>(json, "usage");
}

}  // namespace brivel::agent
