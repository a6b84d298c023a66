#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_extension.hpp"
#include "agent/harness/agent_harness_context.hpp"
#include "agent/harness/before_agent_start_hook_event.hpp"
#include "agent/harness/harness_hook_map.hpp"
#include "agent/loop/agent_loop_config.hpp"

namespace brivel::agent {

/// A copy of the harness's hook map as it stands when a hook point is reached.
using HarnessHookMapReader = std::function<HarnessHookMap()>;
/// A fresh context of the harness for the given signal (null for none).
using HarnessContextMaker =
    std::function<AgentHarnessContext(const std::shared_ptr<platform::CancellationSignal>&)>;

/// The four hooks a harness installs on its agent core, each asking the extensions first and
/// the hook handlers second:
/// - transformContext chains every extension, then the context hook replaces the list whole;
/// - beforeToolCall and afterToolCall take the first extension's answer, else the hook's;
/// - shouldStopAfterTurn asks the hooks only, with no signal, and answers false by default.
/// The functions hold the extension list as given and may be called from any thread; they
/// read the hook map at each call and make the context afresh only when a handler will read
/// it (a context copies the harness's state, and the tool hooks run at every step), holding
/// no lock meanwhile.
struct HarnessCoreHooks {
  TransformContextFn transformContext;
  BeforeToolCallFn beforeToolCall;
  AfterToolCallFn afterToolCall;
  ShouldStopAfterTurnFn shouldStopAfterTurn;
};

[[nodiscard]] HarnessCoreHooks makeHarnessCoreHooks(
    std::vector<std::shared_ptr<AgentExtension>> extensions, HarnessHookMapReader readHooks,
    HarnessContextMaker makeContext);

/// The before-agent-start point of a user turn: tells every extension, in order, then emits
/// the hook with `context` and returns its folded result.
[[nodiscard]] std::optional<BeforeAgentStartHookEvent::Result> runBeforeAgentStart(
    const std::vector<std::shared_ptr<AgentExtension>>& extensions, const HarnessHookMap& hooks,
    const AgentHarnessContext& context, const std::string& prompt, const std::string& systemPrompt);

}  // namespace brivel::agent
