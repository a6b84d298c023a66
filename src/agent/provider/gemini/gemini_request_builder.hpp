#pragma once

#include <optional>

#include "agent/ai/context.hpp"
#include "agent/provider/gemini/generate_content_request.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"

namespace brivel::agent {

/// The thinking configuration of a request: none for a model that cannot think, thinking
/// switched off (budget 0, no thoughts) when no level or `off` was asked for, else the budget
/// of the level (1024, 8192, 16384, 32768) with thoughts included. Pure.
[[nodiscard]] std::optional<GeminiReasoningConfig> buildGeminiReasoningConfig(
    const StreamOptions& options, const Model& model);

/// The Gemini request body of one model call. Pure; keeps text, images with data, reasoning,
/// tool calls with their thought signatures and the text of tool results, and drops what
/// Gemini cannot take (images by URL, audio, video, files, empty assistant text). Thought
/// signatures go back only on replies of this family (api "google-generate-content").
///
/// - The system prompt, trimmed, is the role-less system instruction (none when blank).
/// - Each message gives at most one content: "user" for user messages, "model" for assistant
///   messages. Consecutive tool results share one "user" content, the responses to the calls
///   of one turn.
/// - A tool result is one function response named after the tool, whose response object holds
///   the result's joined text under "output", or under "error" for a failed call. A call no
///   result answers gets the error response of an interrupted call (answerInterruptedToolCalls)
///   in the content after it.
/// - The generation configuration is always there; a `maxTokens` above 4294967295 is sent as
///   that, a negative one is left out.
/// - Tools become one tool of function declarations with the calling mode "AUTO".
[[nodiscard]] GenerateContentRequest buildGeminiRequest(const Model& model, const Context& context,
                                                        const StreamOptions& options);

}  // namespace brivel::agent
