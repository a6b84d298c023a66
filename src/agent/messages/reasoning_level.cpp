/*
 * Converts a reasoning level to its stored text and back, with toString as the one place that
 * spells the texts. Parsing compares the input with the text of each level, and the JSON functions
 * build on these two.
 */
#include "agent/messages/reasoning_level.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(ReasoningLevel value) {
  switch (value) {
    case ReasoningLevel::off:
      return "off";
    case ReasoningLevel::low:
      return "low";
    case ReasoningLevel::medium:
      return "medium";
    case ReasoningLevel::high:
      return "high";
    case ReasoningLevel::max:
      return "max";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "off";
}

std::optional<ReasoningLevel> reasoningLevelFromString(std::string_view text) {
  // A new level must be added here too, or its text could be written but not read back.
  for (const auto value : {ReasoningLevel::off, ReasoningLevel::low, ReasoningLevel::medium,
                           ReasoningLevel::high, ReasoningLevel::max}) {
    if (text == toString(value)) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, ReasoningLevel value) { json = std::string(toString(value)); }

void from_json(const Json& json, ReasoningLevel& value) {
  const auto text = platform::decodeString(json);
  const auto parsed = reasoningLevelFromString(text);
  if (!parsed) platform::throwUnknownCase("ReasoningLevel", text);
  value = *parsed;
}

}  // namespace brivel::agent
