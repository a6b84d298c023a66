#pragma once

#include <memory>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/harness/agent_harness_options.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

class ExecutionEnv;
class SessionLibrary;

/// What a sub-agent harness needs of its parent, captured so that the child can be built after
/// the parent is gone. Holds no reference to the parent harness. An immutable value.
struct SubHarnessBlueprint {
  SessionMetadata parentMeta;
  Model model;
  ReasoningLevel reasoningLevel = ReasoningLevel::off;
  std::shared_ptr<ExecutionEnv> env;
  StreamFn streamFn;
  GetApiKeyFn getApiKey;
  /// The parent's own system-prompt provider; a child adds its instructions after its text.
  SystemPromptProvider parentSystemPromptProvider;
  EventLogFactory eventLogFactory;
  /// The parent's active tools, without those that start agents or processes.
  std::vector<std::shared_ptr<const AgentTool>> subTools;
  /// Where the child's session is made; absent: a library over the user's sessions root.
  std::shared_ptr<SessionLibrary> sessionLibrary;
};

}  // namespace brivel::agent
