#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/responses/function_tool.hpp"
#include "agent/provider/responses/reasoning_config.hpp"
#include "agent/provider/responses/responses_input_item.hpp"
#include "agent/provider/responses/text_config.hpp"
#include "agent/provider/responses/tool_choice.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The JSON body of every Responses request, to OpenAI, to Responses-compatible routes and to
/// the Codex backend. Written in field order; absent optionals and the empty `tools` and
/// `include` lists are left out, and nothing is ever written as null. Single-precision
/// numbers are written in their shortest decimal form. Written only; a plain value.
struct OpenAIResponsesRequest {
  std::string model;
  std::vector<ResponsesInputItem> input;
  std::optional<std::string> instructions;
  std::vector<FunctionTool> tools;
  std::optional<ToolChoice> toolChoice;
  std::optional<bool> parallelToolCalls;
  std::optional<TextConfig> text;
  std::optional<ReasoningConfig> reasoning;
  std::optional<uint32_t> maxOutputTokens;
  std::optional<float> temperature;
  std::optional<float> topP;
  std::optional<bool> stream;
  std::optional<bool> store;
  /// Names of extra output the reply is to carry.
  std::vector<std::string> include;
  std::optional<std::string> promptCacheKey;
  std::optional<std::string> promptCacheRetention;
  /// The prompt-caching mode of the route, carried unchanged.
  std::optional<std::string> caching;

  bool operator==(const OpenAIResponsesRequest&) const = default;
};

/// Throws platform::JsonEncodingError for a number JSON cannot carry (a non-finite
/// temperature, or one inside a tool's schema or a raw input item).
void to_json(Json& json, const OpenAIResponsesRequest& request);

}  // namespace brivel::agent
