#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/provider/gemini/gemini_part.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One turn of a Gemini conversation: who speaks ("user" or "model"; none for a system
/// instruction) and its parts. Written in requests and read from streamed replies. A plain
/// value.
struct GeminiContent {
  std::optional<std::string> role;
  std::vector<GeminiPart> parts;
};

/// Writes "role" when present, then "parts" always.
void to_json(Json& json, const GeminiContent& content);
/// A missing or null "parts" reads as no parts; one part that fails fails the content.
void from_json(const Json& json, GeminiContent& content);

}  // namespace brivel::agent
