#pragma once

#include <memory>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/resources/agent_harness_resources.hpp"

namespace brivel::agent {

class ExecutionEnv;

/// What a system-prompt provider may use to write the system prompt of a turn. The environment
/// and the tools are shared with the harness, not copied. A plain value; any thread may read it.
struct SystemPromptContext {
  /// The harness's execution environment; never null.
  std::shared_ptr<ExecutionEnv> env;
  Model model;
  ReasoningLevel reasoningLevel;
  /// The tools the model is offered in this turn, in order.
  std::vector<std::shared_ptr<const AgentTool>> activeTools;
  AgentHarnessResources resources;
};

}  // namespace brivel::agent
