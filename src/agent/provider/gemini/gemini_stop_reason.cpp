/*
 * Maps the finish code of a reply to the engine's stop reason. Both public functions go in the
 * same order: a tool call decides first, then a missing code means a normal stop, and only then is
 * the code looked up. The Gemini API mapping checks its extra error codes before the shared table,
 * while the Code Assist mapping goes straight to that table.
 */
#include "agent/provider/gemini/gemini_stop_reason.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace brivel::agent {
namespace {

// A malformed call ends the turn with nothing to run and no answer, from either service.
constexpr std::array<std::string_view, 5> kGeminiSharedErrorReasons = {
    "SAFETY", "RECITATION", "BLOCKLIST", "PROHIBITED_CONTENT", "MALFORMED_FUNCTION_CALL"};
constexpr std::array<std::string_view, 2> kGeminiApiOnlyErrorReasons = {"SPII", "IMAGE_SAFETY"};

template <std::size_t N>
bool geminiIsAmong(std::string_view code, const std::array<std::string_view, N>& codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Unknown codes fall through to stop, so a new kind that must count as a failure has to be added
// to one of the lists.
StopReason geminiSharedStopReason(std::string_view code) {
  if (code == "MAX_TOKENS") return StopReason::length;
  if (code == "FUNCTION_CALL") return StopReason::toolUse;
  if (geminiIsAmong(code, kGeminiSharedErrorReasons)) return StopReason::error;
  return StopReason::stop;
}

}  // namespace

StopReason mapGeminiStopReason(const std::optional<std::string>& finishReason, bool sawToolCall) {
  // Comes first because Gemini can report "STOP" for a reply that called a function, and the call
  // must still be run.
  if (sawToolCall) return StopReason::toolUse;
  if (!finishReason) return StopReason::stop;
  if (geminiIsAmong(*finishReason, kGeminiApiOnlyErrorReasons)) return StopReason::error;
  return geminiSharedStopReason(*finishReason);
}

StopReason mapGeminiCcaStopReason(const std::optional<std::string>& finishReason,
                                  bool sawToolCall) {
  if (sawToolCall) return StopReason::toolUse;
  if (!finishReason) return StopReason::stop;
  return geminiSharedStopReason(*finishReason);
}

}  // namespace brivel::agent
