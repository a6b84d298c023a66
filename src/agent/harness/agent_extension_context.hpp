#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/harness/input_priority.hpp"
#include "agent/harness/sub_harness_context.hpp"
#include "agent/messages/mailbox_message.hpp"

namespace brivel::agent {

class AgentHarness;
class SessionManager;
struct SubHarnessBlueprint;

/// The functions a harness hands each of its extensions on activation. Every function holds
/// the harness weakly, so an extension that keeps them makes no ownership cycle, and may be
/// called from any thread at any time, long after activation included. Once the harness is
/// gone, `isIdle` answers true, `getActiveTools` nothing and `abort` does nothing, while
/// `sendMessage`, `setActiveTools` and `setModel` fail with the extension failure "AgentHarness
/// deallocated" (a change asked of a harness that no longer exists is not reported as made),
/// and `makeSubHarness` and `captureSubHarnessBlueprint` with "Parent harness is no longer
/// available". Copies share the functions and the session. A plain value.
struct AgentExtensionContext {
  /// Queues a mailbox message as input of the harness; throws what the harness throws.
  std::function<void(MailboxMessage, InputPriority)> sendMessage;
  /// Whether the harness has no operation in progress.
  std::function<bool()> isIdle;
  /// Aborts the harness and waits until it is idle.
  std::function<void()> abort;
  /// The names of the active tools.
  std::function<std::vector<std::string>()> getActiveTools;
  /// Sets the active tools; throws when the change cannot be recorded or published.
  std::function<void(std::vector<std::string>)> setActiveTools;
  /// Switches the harness's model; throws when the change cannot be recorded or published.
  std::function<void(Model)> setModel;
  /// The harness's session, kept alive by this record.
  std::shared_ptr<SessionManager> session;
  /// Creates a child harness for a sub-agent, with the given instructions.
  std::function<std::shared_ptr<AgentHarness>(SubHarnessContext, std::string)> makeSubHarness;
  /// Captures what is needed to create child harnesses later.
  std::function<SubHarnessBlueprint()> captureSubHarnessBlueprint;
};

}  // namespace brivel::agent
