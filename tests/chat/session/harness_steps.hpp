#pragma once

#include <string>

namespace brivel::runtime {
class Session;
}  // namespace brivel::runtime

// Steps on a session's installed harness that the controller's tests take.
namespace brivel::chat::testing {

/// Waits until the running turn has ended; returns the tip of the current branch then.
std::string waitForIdleLeaf(runtime::Session& session);
/// Moves the current branch's tip to `entryId`, as a tree navigation does.
void navigateTo(runtime::Session& session, const std::string& entryId);

}  // namespace brivel::chat::testing
