#pragma once

#include <functional>
#include <string_view>

#include "agent/ai/assistant_message_event.hpp"

namespace brivel::agent {

/// Which service a Gemini reply comes from: both speak the same chunks, but name their
/// identifiers, stop reasons and usage their own way.
enum class GeminiService { geminiApi, codeAssist };

/// The api of every message the two Gemini providers build.
inline constexpr std::string_view kGeminiGenerateContentApi = "google-generate-content";

/// Where a Gemini call hands its events, in order. It may throw platform::CancellationError to
/// stop the call quietly (the consumer went away).
using GeminiEventSink = std::function<void(AssistantMessageEvent event)>;

}  // namespace brivel::agent
