/*
 * Maps reasoning efforts to their wire names and back; one table serves both directions, so a new
 * effort needs a row there.
 */
#include "agent/provider/anthropic/anthropic_effort.hpp"

#include <array>
#include <string>
#include <utility>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

constexpr std::array<std::pair<AnthropicEffort, std::string_view>, 4> kEffortNames = {{
    {AnthropicEffort::low, "low"},
    {AnthropicEffort::medium, "medium"},
    {AnthropicEffort::high, "high"},
    {AnthropicEffort::max, "max"},
}};

}  // namespace

std::string_view toString(AnthropicEffort effort) {
  for (const auto& [value, name] : kEffortNames) {
    if (value == effort) return name;
  }
  // Reached for a value with no row, such as one cast from 9, which is then written as "low".
  return "low";
}

std::optional<AnthropicEffort> anthropicEffortFromString(std::string_view text) {
  for (const auto& [value, name] : kEffortNames) {
    if (name == text) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, AnthropicEffort effort) { json = toString(effort); }

void from_json(const Json& json, AnthropicEffort& effort) {
  const auto text = platform::decodeString(json);
  const auto parsed = anthropicEffortFromString(text);
  // Has to throw, since the next line dereferences the optional. Matching is exact, so "High" ends
  // here and effort keeps its old value.
  if (!parsed) platform::throwUnknownCase("AnthropicEffort", text);
  effort = *parsed;
}

}  // namespace brivel::agent
