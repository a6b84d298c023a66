#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

/// The model id a Gemini service knows: the engine's id without one leading "google/".
[[nodiscard]] std::string geminiWireModelId(std::string_view modelId);

/// A base URL without its trailing "/"s, so a path can follow it.
[[nodiscard]] std::string geminiTrimmedBaseUrl(std::string_view baseUrl);

}  // namespace brivel::agent
