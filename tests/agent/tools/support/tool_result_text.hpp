#pragma once

#include <string>

#include "agent/loop/agent_tool_result.hpp"

namespace brivel::agent {

/// The text of a tool result's first block, which must be text.
inline std::string textOf(const AgentToolResult& result) {
  return result.content.at(0).getIf<ContentBlock::Text>()->text;
}

}  // namespace brivel::agent
