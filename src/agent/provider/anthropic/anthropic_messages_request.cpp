/*
 * Converts the request record to and from its JSON body. Writing has a single path: to_json
 * encodes the messages, tools and system prompt and hands them to encodeWithMembers, which puts
 * every member in place, so a caller with ready-made parts gets the same members. Reading goes
 * through small helpers that check numbers against their narrower C++ types and name the offending
 * key in the error.
 */
#include "agent/provider/anthropic/anthropic_messages_request.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;

float decodeFloat(const Json& json) {
  const auto value = platform::decodeDouble(json);
  // Checked while still a double, because casting a value beyond float's range is undefined. 1e39
  // is refused here, while 0.1 passes and is merely rounded to the nearest float.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    throw JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in Float.", value));
  }
  return static_cast<float>(value);
}

std::optional<float> optionalFloat(const Json& json, std::string_view key) {
  const auto* member = platform::findMember(json, key);
  // A missing key and an explicit null both read as absent; only a value that is present can fail.
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return decodeFloat(*member);
  } catch (const JsonDecodingError& error) {
    throw error.within(key);
  }
}

uint32_t requiredUInt32(const Json& json, std::string_view key) {
  // Read as a signed 64-bit number first, so that -1 and 4294967296 reach the range check. Cast
  // directly, the second would wrap to 0.
  const auto value = required<int64_t>(json, key);
  if (value < 0 || value > int64_t{std::numeric_limits<uint32_t>::max()}) {
    throw JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in UInt32.", value))
        .within(key);
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

void to_json(Json& json, const AnthropicMessagesRequest& request) {
  encodeWithMembers(json, request, platform::encode(request.messages),
                    request.tools.empty() ? Json() : platform::encode(request.tools),
                    request.system ? platform::encode(*request.system) : Json());
}

void encodeWithMembers(Json& json, const AnthropicMessagesRequest& request, Json messages,
                       Json tools, Json system) {
  json = Json::object();
  set(json, "model", request.model);
  json["max_tokens"] = request.maxTokens;
  // Whether the key is written depends on the request's prompt, not on the argument. The request
  // encoder passes null here and still needs the key, since it puts its kept text in that place.
  if (request.system) json["system"] = std::move(system);
  json["messages"] = std::move(messages);
  // Tools go by the argument instead: null means no key at all, while an empty array would still
  // be written.
  if (!tools.is_null()) json["tools"] = std::move(tools);
  setIfPresent(json, "tool_choice", request.toolChoice);
  if (request.temperature) json["temperature"] = platform::encodeFloat(*request.temperature);
  if (request.topP) json["top_p"] = platform::encodeFloat(*request.topP);
  setIfPresent(json, "stream", request.stream);
  if (!request.stopSequences.empty()) set(json, "stop_sequences", request.stopSequences);
  setIfPresent(json, "thinking", request.reasoning);
  setIfPresent(json, "output_config", request.outputConfig);
}

void from_json(const Json& json, AnthropicMessagesRequest& request) {
  platform::requireObject(json);
  AnthropicMessagesRequest result;
  result.model = required<std::string>(json, "model");
  result.maxTokens = requiredUInt32(json, "max_tokens");
  result.system = optional<std::string>(json, "system");
  result.messages = required<std::vector<AnthropicMessage>>(json, "messages");
  result.tools = platform::valueOr<std::vector<AnthropicTool>>(json, "tools", {});
  result.toolChoice = optional<AnthropicToolChoice>(json, "tool_choice");
  result.temperature = optionalFloat(json, "temperature");
  result.topP = optionalFloat(json, "top_p");
  result.stream = optional<bool>(json, "stream");
  result.stopSequences = platform::valueOr<std::vector<std::string>>(json, "stop_sequences", {});
  result.reasoning = optional<AnthropicReasoningConfig>(json, "thinking");
  result.outputConfig = optional<AnthropicOutputConfig>(json, "output_config");
  // Assigned only once every member has been read, so a throw above leaves the caller's request as
  // it was.
  request = std::move(result);
}

}  // namespace brivel::agent
