/*
 * Translates stop reasons between their wire strings, the Anthropic enum and the engine's own
 * StopReason. The JSON functions go through the two string functions, so a new reason needs its
 * string in both, and a case in the mapping to the engine.
 */
#include "agent/provider/anthropic/anthropic_stop_reason.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(AnthropicStopReason reason) {
  switch (reason) {
    case AnthropicStopReason::endTurn:
      return "end_turn";
    case AnthropicStopReason::maxTokens:
      return "max_tokens";
    case AnthropicStopReason::stopSequence:
      return "stop_sequence";
    case AnthropicStopReason::toolUse:
      return "tool_use";
    case AnthropicStopReason::refusal:
      return "refusal";
    case AnthropicStopReason::other:
      return "other";
  }
  // Reached only by a value outside the enumerators; with no default label, a compiler can still
  // warn when a new enumerator lacks a case.
  return "other";
}

AnthropicStopReason anthropicStopReasonFromString(std::string_view text) {
  if (text == "end_turn") return AnthropicStopReason::endTurn;
  if (text == "max_tokens") return AnthropicStopReason::maxTokens;
  if (text == "stop_sequence") return AnthropicStopReason::stopSequence;
  if (text == "tool_use") return AnthropicStopReason::toolUse;
  if (text == "refusal") return AnthropicStopReason::refusal;
  // The string "other" has no test of its own and lands here too, so that value also survives a
  // round trip.
  return AnthropicStopReason::other;
}

StopReason mapAnthropicStopReason(std::optional<AnthropicStopReason> reason) {
  // Must come before the switch, since dereferencing an empty optional is undefined.
  if (!reason) return StopReason::stop;
  switch (*reason) {
    case AnthropicStopReason::endTurn:
    case AnthropicStopReason::stopSequence:
      return StopReason::stop;
    case AnthropicStopReason::maxTokens:
      return StopReason::length;
    case AnthropicStopReason::toolUse:
      return StopReason::toolUse;
    case AnthropicStopReason::refusal:
    case AnthropicStopReason::other:
      return StopReason::error;
  }
  return StopReason::error;
}

void to_json(Json& json, AnthropicStopReason reason) { json = std::string(toString(reason)); }

void from_json(const Json& json, AnthropicStopReason& reason) {
  reason = anthropicStopReasonFromString(platform::decode<std::string>(json));
}

}  // namespace brivel::agent
