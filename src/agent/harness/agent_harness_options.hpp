#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/config/compaction_settings.hpp"
#include "agent/harness/agent_extension.hpp"
#include "agent/harness/agent_harness_context.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/resources/agent_harness_resources.hpp"
#include "agent/resources/system_prompt_provider.hpp"
#include "agent/session/model_ref.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

class AgentEventLog;
class ExecutionEnv;
class SessionLibrary;
class SessionManager;

/// Gives extra context text for a user turn, or nothing.
using TurnContextProvider =
    std::function<std::optional<std::string>(const AgentHarnessContext& context)>;
/// Makes the event log of another session (a sub-agent's) from its metadata; may throw.
using EventLogFactory =
    std::function<std::shared_ptr<AgentEventLog>(const SessionMetadata& metadata)>;
/// Resolves the skills, prompt templates, context files and their diagnostics for a turn.
using ResourcesProvider =
    std::function<AgentHarnessResources(const AgentHarnessContext& context)>;
/// The full model a branch's model reference stands for, when the caller's routes know it.
using ModelResolver = std::function<std::optional<Model>(const ModelRef& reference)>;

/// Everything a harness is built from. A plain value: copies share the session, environment,
/// closures, tools and extensions. Every function may be called from any thread.
struct AgentHarnessOptions {
  Model model;
  ReasoningLevel reasoningLevel = ReasoningLevel::off;
  /// The base tools; a base tool replaces an extension's tool of the same name.
  std::vector<std::shared_ptr<const AgentTool>> tools{};
  /// Absent: every registered tool is active. Present, also empty: exactly these names.
  std::optional<std::vector<std::string>> activeToolNames{};
  /// The session tree every change is recorded in; required.
  std::shared_ptr<SessionManager> session{};
  /// Where tools run; required. Its cwd is also the working directory of sub-agent sessions.
  std::shared_ptr<ExecutionEnv> env{};
  /// Every model call of the harness goes through it; required.
  StreamFn streamFn{};
  GetApiKeyFn getApiKey{};
  /// Writes each turn's system prompt; absent: no system prompt.
  SystemPromptProvider systemPromptProvider{};
  CompactionSettings compactionSettings{};
  /// Absent: no skills, templates, context files or diagnostics.
  ResourcesProvider resourcesProvider{};
  TurnContextProvider turnContextProvider{};
  /// Resolves the model a branch names when it differs from the current one. Absent, or
  /// answering nothing: the current model is kept and a diagnostic says so.
  ModelResolver modelResolver{};
  /// The session's durable event log; absent: every event is live only.
  std::shared_ptr<AgentEventLog> eventLog{};
  /// Never used for the harness's own session; gives sub-agent sessions their logs.
  EventLogFactory eventLogFactory{};
  /// Where sub-agent sessions are created; absent: a library over the user's sessions root.
  std::shared_ptr<SessionLibrary> sessionLibrary{};
  /// Activated in this order.
  std::vector<std::shared_ptr<AgentExtension>> extensions{};
};

}  // namespace brivel::agent
