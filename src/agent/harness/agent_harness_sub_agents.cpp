/*
 * Builds the harnesses of sub-agents from a running parent, and the context through which
 * extensions act on their harness. A sub-agent starts from the parent's current model, reasoning
 * level and active tools, less the parent-only ones, and gets a session of its own, either forked
 * from the parent's or new. makeSubHarness runs the whole path, while the blueprint gathers
 * similar parts for a caller without creating a session. The parent's changeable state is read
 * under mutex_; the context reaches the harness through a weak pointer, so each of its calls has
 * an answer for a harness that is gone.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "agent/env/execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/sub_agent_system_prompt.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_manager.hpp"

// Sub-agent harnesses and the context handed to extensions.
namespace brivel::agent {
namespace {

// Tools that start agents or processes; a sub-agent gets none of them.
constexpr std::array<std::string_view, 3> kParentOnlyToolNames = {"Agent", "ScheduleAgent",
                                                                  "ScheduleProcess"};

constexpr auto kHarnessGone = "AgentHarness deallocated";
constexpr auto kParentGone = "Parent harness is no longer available";

}  // namespace

std::vector<std::shared_ptr<const AgentTool>> AgentHarness::subHarnessTools() const {
  std::vector<std::shared_ptr<const AgentTool>> tools;
  std::scoped_lock lock(mutex_);
  // Only the parent's active tools: a tool the user or the app turned off stays off for the
  // agents the model starts.
  for (auto& tool : toolRegistry_.toolsNamed(state_.activeToolNames)) {
    const auto name = tool->name();
    const bool isParentOnly = std::find(kParentOnlyToolNames.begin(), kParentOnlyToolNames.end(),
                                        name) != kParentOnlyToolNames.end();
    // The first tool of a name wins: from Read, Agent, Read only one Read is kept.
    const bool isListed = std::any_of(tools.begin(), tools.end(),
                                      [&](const auto& kept) { return kept->name() == name; });
    if (!isParentOnly && !isListed) tools.push_back(std::move(tool));
  }
  return tools;
}

SubHarnessBlueprint AgentHarness::makeSubHarnessBlueprint() const {
  // Fetched before the lock below, because subHarnessTools takes mutex_ itself.
  auto tools = subHarnessTools();
  std::scoped_lock lock(mutex_);
  return SubHarnessBlueprint{session_->metadata,
                             state_.model,
                             state_.reasoningLevel,
                             env_,
                             options_.streamFn,
                             options_.getApiKey,
                             options_.systemPromptProvider,
                             options_.eventLogFactory,
                             std::move(tools),
                             options_.sessionLibrary};
}

AgentHarnessOptions AgentHarness::makeSubHarnessOptions(
    std::shared_ptr<SessionManager> session, const std::string& instructions,
    std::vector<std::shared_ptr<const AgentTool>> tools) const {
  // Starts from a copy, so whatever is not replaced below, such as the stream function, API key
  // lookup and compaction settings, is the parent's.
  auto options = options_;
  options.systemPromptProvider =
      subAgentSystemPromptProvider(options_.systemPromptProvider, instructions);
  {
    // setModel and setReasoningLevel change state_, not options_, so the copied values may be out
    // of date.
    std::scoped_lock lock(mutex_);
    options.model = state_.model;
    options.reasoningLevel = state_.reasoningLevel;
  }
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool->name());
  // No names means no tools here too: absent activates every registered tool, but the base tools
  // and the extensions are both empty then.
  options.activeToolNames =
      names.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(names));
  options.tools = std::move(tools);
  options.turnContextProvider = {};
  // The extension objects are shared pointers, so a child given them would activate the parent's
  // own instances again.
  options.extensions = {};
  // The copied log is the parent's and must be replaced even without a factory; the child's events
  // are then live only.
  options.eventLog =
      options_.eventLogFactory ? options_.eventLogFactory(session->metadata) : nullptr;
  // Moved last, since the log factory above still reads the session's metadata.
  options.session = std::move(session);
  return options;
}

std::shared_ptr<AgentHarness> AgentHarness::makeSubHarness(SubHarnessContext context,
                                                           const std::string& instructions) {
  auto tools = subHarnessTools();
  const auto parent = session_->metadata;
  auto library =
      options_.sessionLibrary ? options_.sessionLibrary : std::make_shared<FileSessionLibrary>();
  ManagedSession child;
  // A fork branches off at the parent's current leaf; a fresh session only names the parent by id
  // and file path.
  switch (context) {
    case SubHarnessContext::fork:
      child = library->fork(parent, session_->getLeafId(), SessionForkOptions{env_->cwd(), true});
      break;
    case SubHarnessContext::fresh:
      child = library->create(
          SessionCreateOptions{env_->cwd(), parent.id, std::nullopt, parent.filePath});
      break;
  }
  return create(makeSubHarnessOptions(std::move(child.manager), instructions, std::move(tools)));
}

void AgentHarness::deactivateExtensions() {
  for (const auto& extension : options_.extensions) extension->deactivate();
}

AgentExtensionContext AgentHarness::makeExtensionContext() {
  // Extensions are owned through options_, so a strong pointer kept in their context would form a
  // cycle and keep the harness alive. The harness must already be owned by a shared_ptr here, or
  // every call below would find it gone.
  const std::weak_ptr<AgentHarness> weak = weak_from_this();
  AgentExtensionContext context;
  context.sendMessage = [weak](MailboxMessage message, InputPriority priority) {
    const auto self = weak.lock();
    if (!self) throw AgentError::extensionFailure(kHarnessGone);
    self->mailbox(std::move(message), priority);
  };
  context.isIdle = [weak] {
    const auto self = weak.lock();
    // A harness that is gone counts as idle, as it has no operation left to wait for.
    return !self || self->operation().idle;
  };
  context.abort = [weak] {
    if (const auto self = weak.lock()) self->abort();
  };
  context.getActiveTools = [weak] {
    const auto self = weak.lock();
    return self ? self->state().activeToolNames : std::vector<std::string>{};
  };
  // A change asked of a harness that is gone fails like a message sent to it, rather than
  // being reported as made.
  context.setActiveTools = [weak](std::vector<std::string> names) {
    const auto self = weak.lock();
    if (!self) throw AgentError::extensionFailure(kHarnessGone);
    // While the harness is busy this only records the names, so getActiveTools keeps giving the
    // old ones until the pending mutations are applied.
    self->setActiveTools(std::move(names));
  };
  context.setModel = [weak](Model model) {
    const auto self = weak.lock();
    if (!self) throw AgentError::extensionFailure(kHarnessGone);
    self->setModel(std::move(model));
  };
  context.session = session_;
  context.makeSubHarness = [weak](SubHarnessContext kind, std::string instructions) {
    const auto self = weak.lock();
    if (!self) throw AgentError::extensionFailure(kParentGone);
    return self->makeSubHarness(kind, instructions);
  };
  context.captureSubHarnessBlueprint = [weak] {
    const auto self = weak.lock();
    if (!self) throw AgentError::extensionFailure(kParentGone);
    return self->makeSubHarnessBlueprint();
  };
  return context;
}

}  // namespace brivel::agent
