/*
 * Converts a stop reason to its stored text and back. Parsing tries the reasons in turn against
 * toString, so the spelling is kept once, and the JSON functions go through the same pair.
 */
#include "agent/messages/stop_reason.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(StopReason reason) {
  switch (reason) {
    case StopReason::stop:
      return "stop";
    case StopReason::length:
      return "length";
    case StopReason::toolUse:
      return "toolUse";
    case StopReason::error:
      return "error";
    case StopReason::aborted:
      return "aborted";
  }
  // Satisfies the return type for a value outside the enumerators; the five reasons return above.
  return "stop";
}

std::optional<StopReason> stopReasonFromString(std::string_view text) {
  // A reason left out of this list would be written but refused on reading.
  for (const auto reason : {StopReason::stop, StopReason::length, StopReason::toolUse,
                            StopReason::error, StopReason::aborted}) {
    if (text == toString(reason)) return reason;
  }
  return std::nullopt;
}

void to_json(Json& json, StopReason reason) { json = std::string(toString(reason)); }

void from_json(const Json& json, StopReason& reason) {
  // Checked first so that a number or null is reported with this message, naming the type being
  // read.
  if (!json.is_string()) {
    throw platform::JsonDecodingError::dataCorrupted(
        "Cannot initialize StopReason from a value that is not a string");
  }
  const auto text = platform::decodeString(json);
  const auto parsed = stopReasonFromString(text);
  if (!parsed) platform::throwUnknownCase("StopReason", text);
  reason = *parsed;
}

}  // namespace brivel::agent
