/*
 * Writes the body of a Responses request as one JSON object, adding each optional member only when
 * it is set.
 */
#include "agent/provider/responses/openai_responses_request.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const OpenAIResponsesRequest& request) {
  using platform::set;
  using platform::setIfPresent;
  json = Json::object();
  set(json, "model", request.model);
  set(json, "input", request.input);
  setIfPresent(json, "instructions", request.instructions);
  // A plain list has no absent state, so emptiness stands for it here; an empty `input`, by
  // contrast, is still written.
  if (!request.tools.empty()) set(json, "tools", request.tools);
  setIfPresent(json, "tool_choice", request.toolChoice);
  setIfPresent(json, "parallel_tool_calls", request.parallelToolCalls);
  setIfPresent(json, "text", request.text);
  setIfPresent(json, "reasoning", request.reasoning);
  if (request.maxOutputTokens) json["max_output_tokens"] = *request.maxOutputTokens;
  // The test asks whether a value is present, not whether it is non-zero, so a temperature of 0 is
  // written. Plain widening to double would turn 0.7f into 0.699999988079071; encodeFloat keeps it
  // 0.7.
  if (request.temperature) json["temperature"] = platform::encodeFloat(*request.temperature);
  if (request.topP) json["top_p"] = platform::encodeFloat(*request.topP);
  setIfPresent(json, "stream", request.stream);
  setIfPresent(json, "store", request.store);
  if (!request.include.empty()) set(json, "include", request.include);
  setIfPresent(json, "prompt_cache_key", request.promptCacheKey);
  setIfPresent(json, "prompt_cache_retention", request.promptCacheRetention);
  setIfPresent(json, "caching", request.caching);
}

}  // namespace brivel::agent
