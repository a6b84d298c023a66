/*
 * Builds the callbacks an agent loop calls, as closures over the harness's extensions, a reader of
 * its hook map and a maker of contexts. Each closure captures these by copy, so it can outlive the
 * call that made it. Within one call the hook map is read once, after any extensions have run, and
 * both the handler check and the emit use that same copy, so the two cannot disagree. The
 * before-agent-start point is a plain function instead, given its map and context by the caller.
 */
#include "agent/harness/harness_core_hooks.hpp"

#include <utility>

#include "agent/harness/after_tool_call_hook_event.hpp"
#include "agent/harness/before_tool_call_hook_event.hpp"
#include "agent/harness/context_hook_event.hpp"
#include "agent/harness/should_stop_after_turn_hook_event.hpp"

namespace brivel::agent {

HarnessCoreHooks makeHarnessCoreHooks(std::vector<std::shared_ptr<AgentExtension>> extensions,
                                      HarnessHookMapReader readHooks,
                                      HarnessContextMaker makeContext) {
  // Shared by the four functions and never changed: the extension list is fixed at creation.
  const auto sharedExtensions =
      std::make_shared<const std::vector<std::shared_ptr<AgentExtension>>>(std::move(extensions));
  HarnessCoreHooks hooks;
  hooks.transformContext = [sharedExtensions, readHooks, makeContext](
                               const std::vector<AgentMessage>& messages,
                               const std::shared_ptr<platform::CancellationSignal>& signal)
      -> std::optional<std::vector<AgentMessage>> {
    std::optional<std::vector<AgentMessage>> replaced;
    for (const auto& extension : *sharedExtensions) {
      // Each extension gets the newest list: if the first returns nothing and the second returns a
      // list, the third sees the second's. Only the optional is tested, so an empty list also
      // counts as a replacement.
      if (auto transformed = extension->transformContext(replaced ? *replaced : messages, signal)) {
        replaced = std::move(*transformed);
      }
    }
    const auto handlers = readHooks();
    // Returning here without handlers leaves the result empty when no extension answered, which
    // spares a copy of the conversation.
    if (!handlers.hasHandlers<ContextHookEvent>()) return replaced;
    // The event owns the list while the handlers read it, and hands it back when none
    // replaces it; the conversation is copied only for a handler to read.
    ContextHookEvent event{replaced ? std::move(*replaced) : messages};
    auto result = handlers.emit(event, makeContext(signal));
    if (result) return std::move(result->messages);
    // Once a handler has run, the caller gets a list even if nobody changed anything.
    return std::move(event.messages);
  };
  hooks.beforeToolCall = [sharedExtensions, readHooks, makeContext](
                             const BeforeToolCallContext& call,
                             const std::shared_ptr<platform::CancellationSignal>& signal)
      -> std::optional<BeforeToolCallResult> {
    for (const auto& extension : *sharedExtensions) {
      // Whatever the answer holds, its presence ends the search: later extensions and all hook
      // handlers are not asked.
      if (auto decided = extension->beforeToolCall(call, signal)) return decided;
    }
    const auto handlers = readHooks();
    if (!handlers.hasHandlers<BeforeToolCallHookEvent>()) return std::nullopt;
    return handlers.emit(BeforeToolCallHookEvent{call.toolCall.id, call.toolCall.name, call.args},
                         makeContext(signal));
  };
  hooks.afterToolCall = [sharedExtensions, readHooks, makeContext](
                            const AfterToolCallContext& call,
                            const std::shared_ptr<platform::CancellationSignal>& signal)
      -> std::optional<AfterToolCallResult> {
    for (const auto& extension : *sharedExtensions) {
      if (auto decided = extension->afterToolCall(call, signal)) return decided;
    }
    const auto handlers = readHooks();
    if (!handlers.hasHandlers<AfterToolCallHookEvent>()) return std::nullopt;
    const auto result = handlers.emit(
        AfterToolCallHookEvent{call.toolCall.id, call.toolCall.name, call.args, call.isError},
        makeContext(signal));
    // No answer has to stay empty here, since the conversion needs a result to read.
    if (!result) return std::nullopt;
    return result->toAfterToolCallResult();
  };
  hooks.shouldStopAfterTurn = [readHooks, makeContext](const ShouldStopAfterTurnContext& turn) {
    const auto handlers = readHooks();
    if (!handlers.hasHandlers<ShouldStopAfterTurnHookEvent>()) return false;
    // The last answer wins, so a handler answering true followed by one answering false lets the
    // run go on.
    return handlers
        .emit(ShouldStopAfterTurnHookEvent{turn.message, turn.toolResults}, makeContext(nullptr))
        .value_or(false);
  };
  return hooks;
}

std::optional<BeforeAgentStartHookEvent::Result> runBeforeAgentStart(
    const std::vector<std::shared_ptr<AgentExtension>>& extensions, const HarnessHookMap& hooks,
    const AgentHarnessContext& context, const std::string& prompt,
    const std::string& systemPrompt) {
  // Extensions are only notified; what the caller gets back comes from the hook handlers alone.
  for (const auto& extension : extensions) extension->beforeAgentStart(prompt, systemPrompt);
  return hooks.emit(BeforeAgentStartHookEvent{prompt, systemPrompt}, context);
}

}  // namespace brivel::agent
