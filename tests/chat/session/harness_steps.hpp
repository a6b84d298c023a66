#pragma once

#include <string>

namespace brivel::runtime {
class Session;
}  // namespace brivel::runtime

// Steps on a session's installed harness, kept apart from the Qt-using suite: the harness's
// headers name a member `emit`, which Qt defines as a macro.
namespace brivel::chat::testing {

/// Waits until the running turn has ended; returns the tip of the current branch then.
std::string waitForIdleLeaf(runtime::Session& session);
/// Moves the current branch's tip to `entryId`, as a tree navigation does.
void navigateTo(runtime::Session& session, const std::string& entryId);

}  // namespace brivel::chat::testing
