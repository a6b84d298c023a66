/*
 * Maps each queue mode to its text and back, for JSON too, with toString as the single source of
 * the spellings.
 */
#include "agent/loop/queue_mode.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(QueueMode mode) {
  switch (mode) {
    case QueueMode::all:
      return "all";
    case QueueMode::oneAtATime:
      return "oneAtATime";
  }
  // Reached only by a value outside the enumerators.
  return "oneAtATime";
}

std::optional<QueueMode> queueModeFromString(std::string_view text) {
  // A mode missing from this list would be written but never read back.
  for (const auto mode : {QueueMode::all, QueueMode::oneAtATime}) {
    if (text == toString(mode)) return mode;
  }
  return std::nullopt;
}

void to_json(Json& json, QueueMode mode) { json = std::string(toString(mode)); }

void from_json(const Json& json, QueueMode& mode) {
  const auto text = platform::decodeString(json);
  const auto parsed = queueModeFromString(text);
  if (!parsed) platform::throwUnknownCase("QueueMode", text);
  mode = *parsed;
}

}  // namespace brivel::agent
