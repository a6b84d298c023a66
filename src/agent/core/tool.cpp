/*
 * Copies a tool's name, description and parameters into a plain value, and compares such values,
 * the two texts through textEquals and the parameters with ==.
 */
#include "agent/core/tool.hpp"

#include <string_view>

#include "agent/core/agent_tool.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

Tool Tool::from(const AgentTool& tool) {
  return {tool.name(), tool.description(), tool.parameters()};
}

bool operator==(const Tool& left, const Tool& right) {
  return platform::textEquals(left.name, std::string_view(right.name)) &&
         platform::textEquals(left.description,
                              std::string_view(right.description)) &&
         left.parameters == right.parameters;
}

}  // namespace brivel::agent
