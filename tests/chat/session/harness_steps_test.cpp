/*
 * Waits out a session's turn or moves its branch tip through its harness.
 */
#include "harness_steps.hpp"

#include "agent/harness/agent_harness.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session.hpp"

namespace brivel::chat::testing {

std::string waitForIdleLeaf(runtime::Session& session) {
  auto harness = session.harness().value();
  harness->waitForIdle();
  // The leaf is read after the wait, when the turn has ended; no leaf gives an empty string.
  return harness->session()->getLeafId().value_or("");
}

void navigateTo(runtime::Session& session, const std::string& entryId) {
  session.harness().value()->navigateTree(entryId, {});
}

}  // namespace brivel::chat::testing
