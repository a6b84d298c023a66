/*
 * Compares and codes the list of active tool names. Order and repeats count, so "a", "b" differs
 * from "b", "a". An empty list is still written, because reading requires the member.
 */
#include "agent/io/tool_selection.hpp"

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const ToolSelection& left, const ToolSelection& right) {
  return platform::textEquals(left.activeToolNames, right.activeToolNames);
}

void to_json(Json& json, const ToolSelection& selection) {
  json = Json::object();
  platform::set(json, "activeToolNames", selection.activeToolNames);
}

void from_json(const Json& json, ToolSelection& selection) {
  platform::requireObject(json);
  selection.activeToolNames = platform::required<std::vector<std::string>>(json, "activeToolNames");
}

}  // namespace brivel::agent
