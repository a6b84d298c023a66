/*
 * Turns the purpose of a model call into its raw text and back, and uses that text as its JSON
 * form.
 */
#include "agent/io/events/llm_run_purpose.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(LLMRunPurpose purpose) {
  switch (purpose) {
    case LLMRunPurpose::userTurn:
      return "userTurn";
    case LLMRunPurpose::compaction:
      return "compaction";
    case LLMRunPurpose::titleGeneration:
      return "titleGeneration";
  }
  // Reached only by a value that is none of the three enumerators.
  return "userTurn";
}

std::optional<LLMRunPurpose> llmRunPurposeFromString(std::string_view text) {
  // Lists every purpose by hand; one added to the switch alone would be written but not recognised
  // here.
  for (const auto purpose :
       {LLMRunPurpose::userTurn, LLMRunPurpose::compaction, LLMRunPurpose::titleGeneration}) {
    if (text == toString(purpose)) return purpose;
  }
  return std::nullopt;
}

void to_json(Json& json, LLMRunPurpose purpose) { json = std::string(toString(purpose)); }

void from_json(const Json& json, LLMRunPurpose& purpose) {
  const auto text = platform::decodeString(json);
  const auto parsed = llmRunPurposeFromString(text);
  // Has to throw, since parsed is empty at this point and is dereferenced next.
  if (!parsed) platform::throwUnknownCase("LLMRunPurpose", text);
  purpose = *parsed;
}

}  // namespace brivel::agent
