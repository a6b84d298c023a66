/*
 * Makes a child session from the parent's metadata, copies the blueprint's settings into harness
 * options and creates the harness from them. The session comes first because the event log is
 * built from its metadata and the harness takes over its manager. The blueprint is only read, so
 * it stays usable afterwards.
 */
#include "agent/tasks/spawn_sub_harness_from_blueprint.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "agent/env/execution_env.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/sub_agent_system_prompt.hpp"
#include "agent/harness/sub_harness_blueprint.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {

std::shared_ptr<AgentHarness> spawnSubHarnessFromBlueprint(const SubHarnessBlueprint& blueprint,
                                                           SubHarnessContext context,
                                                           const std::string& instructions) {
  // A blueprint without a library gets a file-based one made for this call.
  const auto library =
      blueprint.sessionLibrary ? blueprint.sessionLibrary : std::make_shared<FileSessionLibrary>();
  const auto cwd = blueprint.env->cwd();
  const auto& parent = blueprint.parentMeta;
  ManagedSession child;
  // Each context must fill child. There is no default case, so a new enum value needs its own
  // branch here.
  switch (context) {
    case SubHarnessContext::fork:
      // The parent may have moved on since the blueprint was taken, so the whole session is
      // copied rather than the branch of a leaf that may no longer be current.
      child = library->fork(parent, std::nullopt, SessionForkOptions{cwd, false});
      break;
    case SubHarnessContext::fresh:
      child = library->create(SessionCreateOptions{cwd, parent.id, std::nullopt, parent.filePath});
      break;
  }
  AgentHarnessOptions options;
  options.model = blueprint.model;
  options.reasoningLevel = blueprint.reasoningLevel;
  options.tools = blueprint.subTools;
  // The tools are also listed by name as active; with no tools the name list is left unset rather
  // than set to an empty one.
  if (!blueprint.subTools.empty()) {
    std::vector<std::string> names;
    for (const auto& tool : blueprint.subTools) names.push_back(tool->name());
    options.activeToolNames = std::move(names);
  }
  options.env = blueprint.env;
  options.streamFn = blueprint.streamFn;
  options.getApiKey = blueprint.getApiKey;
  options.systemPromptProvider =
      subAgentSystemPromptProvider(blueprint.parentSystemPromptProvider, instructions);
  options.eventLogFactory = blueprint.eventLogFactory;
  // Reads the child's metadata, so the session must already exist. Without a factory no event log
  // is set.
  if (blueprint.eventLogFactory) options.eventLog = blueprint.eventLogFactory(child.metadata);
  options.sessionLibrary = blueprint.sessionLibrary;
  options.session = std::move(child.manager);
  return AgentHarness::create(std::move(options));
}

}  // namespace brivel::agent
