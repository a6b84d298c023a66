#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/gemini/gemini_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Token counts of a Gemini exchange; a missing count is 0. `promptTokenCount` includes the
/// cached tokens that `cachedContentTokenCount` names; `candidatesTokenCount` leaves out the
/// thoughts.
struct GeminiUsageMetadata {
  uint32_t promptTokenCount = 0;
  uint32_t candidatesTokenCount = 0;
  uint32_t cachedContentTokenCount = 0;
  uint32_t thoughtsTokenCount = 0;
  uint32_t totalTokenCount = 0;
};

/// One candidate reply within a streamed chunk.
struct GeminiCandidate {
  std::optional<GeminiContent> content;
  /// The service's code for why the candidate ended ("STOP", "MAX_TOKENS", ...), verbatim.
  std::optional<std::string> finishReason;
};

/// Why the service refused the prompt; only a present `blockReason` is a refusal.
struct GeminiPromptFeedback {
  std::optional<std::string> blockReason;
};

/// A failure the service reports inside a reply body instead of as the HTTP status.
struct GeminiStatus {
  std::optional<int64_t> code;
  std::string message;
  std::string status;
};

/// One streamed chunk of a Gemini reply. Only ever read, and leniently: every member may be
/// missing or null, so any JSON object reads (the empty object as a chunk with nothing in
/// it); a value of the wrong kind under a known key fails the whole chunk. Keys are matched
/// exactly and unknown keys ignored. A plain value.
struct GenerateContentResponse {
  std::vector<GeminiCandidate> candidates;
  std::optional<GeminiUsageMetadata> usageMetadata;
  std::optional<std::string> modelVersion;
  std::optional<GeminiPromptFeedback> promptFeedback;
  /// An "error" object, read as leniently as the rest.
  std::optional<GeminiStatus> error;
};

/// Counts must be whole numbers from 0 to 4294967295.
void from_json(const Json& json, GeminiUsageMetadata& usage);
void from_json(const Json& json, GeminiCandidate& candidate);
void from_json(const Json& json, GeminiPromptFeedback& feedback);
/// A non-object "error" is ignored; its members of the wrong kind read as absent.
void from_json(const Json& json, GeminiStatus& status);
void from_json(const Json& json, GenerateContentResponse& response);

}  // namespace brivel::agent
