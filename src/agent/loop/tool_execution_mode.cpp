/*
 * Converts a mode to and from its exact text; parsing compares against what toString gives, so
 * each spelling is written once.
 */
#include "agent/loop/tool_execution_mode.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(ToolExecutionMode mode) {
  switch (mode) {
    case ToolExecutionMode::sequential:
      return "sequential";
    case ToolExecutionMode::parallel:
      return "parallel";
  }
  // Reached only by a value outside the enumerators, which then reads as parallel.
  return "parallel";
}

std::optional<ToolExecutionMode> toolExecutionModeFromString(std::string_view text) {
  // A new mode must join this list as well as the switch, or its text would not parse back.
  for (const auto mode : {ToolExecutionMode::sequential, ToolExecutionMode::parallel}) {
    if (text == toString(mode)) return mode;
  }
  return std::nullopt;
}

void to_json(Json& json, ToolExecutionMode mode) { json = std::string(toString(mode)); }

void from_json(const Json& json, ToolExecutionMode& mode) {
  const auto text = platform::decodeString(json);
  const auto parsed = toolExecutionModeFromString(text);
  if (!parsed) platform::throwUnknownCase("ToolExecutionMode", text);
  mode = *parsed;
}

}  // namespace brivel::agent
