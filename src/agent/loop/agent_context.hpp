#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/loop/agent_tool.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// The conversation as a run sees it at one moment: what a run starts from and what the
/// hooks are shown. A plain value; changing a copy changes no run.
struct AgentContext {
  /// Empty means none.
  std::string systemPrompt;
  /// Oldest first.
  std::vector<AgentMessage> messages;
  std::vector<std::shared_ptr<const AgentTool>> tools;
};

}  // namespace brivel::agent
