/*
 * Writes the request body as JSON with one to_json overload per type, which the JSON library finds
 * by argument type. Writing a GenerateContentRequest therefore reaches the nested settings and
 * tools by itself. Each overload starts from an empty object, replacing whatever the target held.
 */
#include "agent/provider/gemini/generate_content_request.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// A float widened to double prints its binary noise (0.7f as 0.699999988079071); the
// shortest decimal that reads back as the same float is what the caller asked for.
Json geminiEncodeFloat(float value) {
  // Handled first because to_chars would write "inf" or "nan" and strtod would read that back as a
  // number.
  if (!std::isfinite(value)) return platform::encodeDouble(static_cast<double>(value));
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // For 0.7f the buffer holds "0.7", which strtod reads as the double nearest to 0.7. to_chars
  // writes no terminator, so the string is cut at result.ptr before c_str() supplies one.
  return Json(std::strtod(std::string(buffer, result.ptr).c_str(), nullptr));
}

}  // namespace

void to_json(Json& json, const GeminiReasoningConfig& config) {
  json = Json::object();
  // Presence is what counts: a budget of 0 switches thinking off and has to reach the body.
  if (config.budget) platform::set(json, "thinkingBudget", int64_t{*config.budget});
  platform::setIfPresent(json, "includeThoughts", config.includeThoughts);
}

void to_json(Json& json, const GenerationConfig& config) {
  json = Json::object();
  if (config.maxOutputTokens) {
    platform::set(json, "maxOutputTokens", uint64_t{*config.maxOutputTokens});
  }
  // Bypasses setIfPresent because the float needs its own encoding.
  if (config.temperature) json["temperature"] = geminiEncodeFloat(*config.temperature);
  platform::setIfPresent(json, "thinkingConfig", config.reasoningConfig);
}

void to_json(Json& json, const FunctionDeclaration& declaration) {
  json = Json::object();
  platform::set(json, "name", declaration.name);
  platform::set(json, "description", declaration.description);
  platform::set(json, "parameters", declaration.parameters);
}

void to_json(Json& json, const GeminiTool& tool) {
  json = Json::object();
  // A tool without declarations is written as an empty object.
  if (!tool.functionDeclarations.empty()) {
    platform::set(json, "functionDeclarations", tool.functionDeclarations);
  }
}

void to_json(Json& json, const FunctionCallingConfig& config) {
  json = Json::object();
  platform::setIfPresent(json, "mode", config.mode);
}

void to_json(Json& json, const ToolConfig& config) {
  json = Json::object();
  platform::setIfPresent(json, "functionCallingConfig", config.functionCallingConfig);
}

void to_json(Json& json, const GenerateContentRequest& request) {
  json = Json::object();
  // Written even when there are no messages, unlike the tools below.
  platform::set(json, "contents", request.contents);
  platform::setIfPresent(json, "systemInstruction", request.systemInstruction);
  platform::setIfPresent(json, "generationConfig", request.generationConfig);
  if (!request.tools.empty()) platform::set(json, "tools", request.tools);
  platform::setIfPresent(json, "toolConfig", request.toolConfig);
}

}  // namespace brivel::agent
