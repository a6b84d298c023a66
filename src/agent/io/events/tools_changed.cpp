/*
 * Compares lists of active tool names and converts them to and from a one-key object.
 */
#include "agent/io/events/tools_changed.hpp"

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Hands both lists to platform::textEquals, since the vector's own == would compare the names byte
// by byte.
bool operator==(const ToolsChanged& left, const ToolsChanged& right) {
  return platform::textEquals(left.activeToolNames, right.activeToolNames);
}

void to_json(Json& json, const ToolsChanged& payload) {
  json = Json::object();
  platform::set(json, "activeToolNames", payload.activeToolNames);
}

void from_json(const Json& json, ToolsChanged& payload) {
  platform::requireObject(json);
  payload.activeToolNames = platform::required<std::vector<std::string>>(json, "activeToolNames");
}

}  // namespace brivel::agent
