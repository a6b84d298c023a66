#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/gemini/gemini_content.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How much the model may think, and whether its thoughts come back in the reply.
struct GeminiReasoningConfig {
  std::optional<int32_t> budget;
  std::optional<bool> includeThoughts;
};

/// Limits and sampling of one generation.
struct GenerationConfig {
  std::optional<uint32_t> maxOutputTokens;
  std::optional<float> temperature;
  /// Written as "thinkingConfig".
  std::optional<GeminiReasoningConfig> reasoningConfig;
};

/// One function the model may call.
struct FunctionDeclaration {
  std::string name;
  std::string description;
  /// The JSON Schema of the arguments.
  JSONValue parameters;
};

/// A group of function declarations offered to the model.
struct GeminiTool {
  std::vector<FunctionDeclaration> functionDeclarations;
};

/// Whether and how the model may call functions ("AUTO": as it sees fit).
struct FunctionCallingConfig {
  std::optional<std::string> mode;
};

struct ToolConfig {
  std::optional<FunctionCallingConfig> functionCallingConfig;
};

/// The body of one Gemini content-generation request: sent bare to the Gemini API and under
/// "request" to Code Assist. Only ever written. A plain value.
struct GenerateContentRequest {
  std::vector<GeminiContent> contents;
  std::optional<GeminiContent> systemInstruction;
  std::optional<GenerationConfig> generationConfig;
  /// Left out of the body when empty.
  std::vector<GeminiTool> tools;
  std::optional<ToolConfig> toolConfig;
};

// Absent optionals and empty declaration or tool lists are left out; zero and false are
// written. A temperature is written as the shortest decimal that reads back as the same
// float; a non-finite one throws platform::JsonEncodingError.
void to_json(Json& json, const GeminiReasoningConfig& config);
void to_json(Json& json, const GenerationConfig& config);
void to_json(Json& json, const FunctionDeclaration& declaration);
void to_json(Json& json, const GeminiTool& tool);
void to_json(Json& json, const FunctionCallingConfig& config);
void to_json(Json& json, const ToolConfig& config);
void to_json(Json& json, const GenerateContentRequest& request);

}  // namespace brivel::agent
