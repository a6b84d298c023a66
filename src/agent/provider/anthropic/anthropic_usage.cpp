/*
 * Reads, writes and merges token counts that arrive in several partial reports. Reading keeps "not
 * sent" apart from 0, which merging depends on; writing gives that distinction up.
 */
#include "agent/provider/anthropic/anthropic_usage.hpp"

#include "agent/provider/anthropic/anthropic_wire_count.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

std::optional<uint32_t> optionalCount(const Json& object, std::string_view key) {
  const auto* member = platform::findMember(object, key);
  // Missing and null both mean unreported, so neither overrides an earlier count when merged.
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return decodeAnthropicWireCount(*member);
  } catch (const platform::JsonDecodingError& error) {
    throw error.within(key);
  }
}

}  // namespace

AnthropicUsage AnthropicUsage::mergedWith(const AnthropicUsage& newer) const {
  // Starts from the older report: input 25 and output 1, merged with a report of only output 40,
  // gives input 25 and output 40. A reported 0 also wins, since presence is tested, not the value.
  AnthropicUsage merged = *this;
  if (newer.inputTokens) merged.inputTokens = newer.inputTokens;
  if (newer.outputTokens) merged.outputTokens = newer.outputTokens;
  if (newer.cacheCreationInputTokens) {
    merged.cacheCreationInputTokens = newer.cacheCreationInputTokens;
  }
  if (newer.cacheReadInputTokens) merged.cacheReadInputTokens = newer.cacheReadInputTokens;
  return merged;
}

void to_json(Json& json, const AnthropicUsage& usage) {
  json = Json::object();
  // An unreported count is written as 0 and so reads back as reported.
  platform::set(json, "input_tokens", static_cast<int64_t>(usage.input()));
  platform::set(json, "output_tokens", static_cast<int64_t>(usage.output()));
  platform::set(json, "cache_creation_input_tokens", static_cast<int64_t>(usage.cacheCreation()));
  platform::set(json, "cache_read_input_tokens", static_cast<int64_t>(usage.cacheRead()));
}

void from_json(const Json& json, AnthropicUsage& usage) {
  platform::requireObject(json);
  usage.inputTokens = optionalCount(json, "input_tokens");
  usage.outputTokens = optionalCount(json, "output_tokens");
  usage.cacheCreationInputTokens = optionalCount(json, "cache_creation_input_tokens");
  usage.cacheReadInputTokens = optionalCount(json, "cache_read_input_tokens");
}

}  // namespace brivel::agent
