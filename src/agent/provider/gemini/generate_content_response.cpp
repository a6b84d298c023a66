/*
 * Reads one reply chunk from JSON into plain structs, with one from_json overload per type; the
 * one for the whole response pulls in the others. Missing members are accepted, since a chunk
 * carries only some of them. The chunk, its candidates, usage and prompt feedback must be objects,
 * while the error report is read leniently, member by member, so an odd field does not hide the
 * rest of the service's message.
 */
#include "agent/provider/gemini/generate_content_response.hpp"

#include <limits>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Reads 64 bits first so that a count too large is reported under its key instead of wrapping:
// 4294967296 would become 0 in a uint32_t, but throws here. A missing count is 0.
uint32_t geminiTokenCount(const Json& json, std::string_view key) {
  const auto value = platform::valueOr<uint64_t>(json, key, 0);
  if (value > std::numeric_limits<uint32_t>::max()) {
    throw platform::JsonDecodingError::dataCorrupted("Number " + std::to_string(value) +
                                                     " does not fit in UInt32.")
        .within(key);
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

void from_json(const Json& json, GeminiUsageMetadata& usage) {
  platform::requireObject(json);
  usage.promptTokenCount = geminiTokenCount(json, "promptTokenCount");
  usage.candidatesTokenCount = geminiTokenCount(json, "candidatesTokenCount");
  usage.cachedContentTokenCount = geminiTokenCount(json, "cachedContentTokenCount");
  usage.thoughtsTokenCount = geminiTokenCount(json, "thoughtsTokenCount");
  usage.totalTokenCount = geminiTokenCount(json, "totalTokenCount");
}

// Either member may be missing: text usually arrives before any finish reason is known, and the
// last chunk may bring a reason without content.
void from_json(const Json& json, GeminiCandidate& candidate) {
  platform::requireObject(json);
  candidate.content = platform::optional<GeminiContent>(json, "content");
  candidate.finishReason = platform::optional<std::string>(json, "finishReason");
}

void from_json(const Json& json, GeminiPromptFeedback& feedback) {
  platform::requireObject(json);
  feedback.blockReason = platform::optional<std::string>(json, "blockReason");
}

// A member of the wrong type is skipped and its field keeps its earlier value. With a code of
// "429" as a string, the code stays unset by this reader but the message and status are still
// taken.
void from_json(const Json& json, GeminiStatus& status) {
  if (const auto* code = platform::findMember(json, "code");
      code != nullptr && code->is_number_integer()) {
    status.code = code->get<int64_t>();
  }
  if (const auto* message = platform::findMember(json, "message");
      message != nullptr && message->is_string()) {
    status.message = message->get<std::string>();
  }
  if (const auto* name = platform::findMember(json, "status");
      name != nullptr && name->is_string()) {
    status.status = name->get<std::string>();
  }
}

void from_json(const Json& json, GenerateContentResponse& response) {
  platform::requireObject(json);
  // A chunk that brings only usage or a block reason gives an empty list here.
  response.candidates = platform::valueOr<std::vector<GeminiCandidate>>(json, "candidates", {});
  response.usageMetadata = platform::optional<GeminiUsageMetadata>(json, "usageMetadata");
  response.modelVersion = platform::optional<std::string>(json, "modelVersion");
  response.promptFeedback = platform::optional<GeminiPromptFeedback>(json, "promptFeedback");
  // The object check belongs here because the GeminiStatus reader makes none; an "error" of
  // another type is ignored and the chunk keeps its other fields.
  if (const auto* error = platform::findMember(json, "error");
      error != nullptr && error->is_object()) {
    response.error = platform::decode<GeminiStatus>(*error);
  }
}

}  // namespace brivel::agent
