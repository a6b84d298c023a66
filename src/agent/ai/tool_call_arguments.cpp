#include "agent/ai/tool_call_arguments.hpp"

#include <fmt/format.h>

#include "agent/errors/agent_error.hpp"
#include "agent/messages/json_value_reader.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

AgentError argumentsTooDeep() {
  return AgentError::streamProtocol(
      fmt::format("Tool call arguments nest deeper than {} levels", JSONValue::kMaxDepth));
}

}  // namespace

void requireToolCallArgumentsRoom(std::size_t heldBytes, std::size_t addedBytes) {
  if (addedBytes <= kMaxToolCallArgumentBytes &&
      heldBytes <= kMaxToolCallArgumentBytes - addedBytes) {
    return;
  }
  throw AgentError::streamProtocol(
      fmt::format("Tool call arguments exceed {} MiB", kMaxToolCallArgumentBytes >> 20));
}

std::optional<JSONValue> decodeToolCallArguments(std::string_view text) {
  requireToolCallArgumentsRoom(text.size(), 0);
  // Every call's arguments come through here, nearly all of them small plain objects.
  if (auto direct = readJSONValueDirectly(text)) return direct;
  // Refused outright rather than read as cut off: a call that nests this deep is no call a
  // tool could run, and passing it on as whole would build a value nothing can take apart.
  if (!platform::isWithinJsonDepthLimit(text)) {
    throw argumentsTooDeep();
  }
  Json json;
  try {
    json = platform::parseJsonReplacingLoneSurrogates(text);
  } catch (const platform::JsonDecodingError&) {  // malformed or cut off
    return std::nullopt;
  }
  try {
    return platform::decode<JSONValue>(json);
  } catch (const platform::JsonDecodingError&) {  // the one failure of a parsed document
    throw argumentsTooDeep();
  }
}

}  // namespace brivel::agent
