#pragma once

#include <functional>
#include <memory>

#include "agent/loop/agent_tool_update.hpp"
#include "platform/reusable_threads.hpp"

namespace brivel::agent {

class ToolUpdateMailbox;

/// The threads that emit running tools' updates for one run. A call has a thread only while
/// its updates wait, so a call that reports nothing, or whose output has all gone out, wakes
/// no thread. A thread whose work is done waits for the next (all stay: a run has at most as
/// many calls at once as a parallel batch allows, each with at most one thread at work and one
/// ending), so a run of many tool calls does not start a thread per call or per update.
/// Destroying this object joins every thread; each mailbox handed over must be closed first.
/// Thread-safe.
class ToolUpdateForwarder {
 public:
  using Deliver = std::function<void(AgentToolUpdate)>;

  ToolUpdateForwarder() = default;
  ToolUpdateForwarder(const ToolUpdateForwarder&) = delete;
  ToolUpdateForwarder& operator=(const ToolUpdateForwarder&) = delete;

  /// Whenever updates wait in `mailbox` and none of its threads is at work, has a waiting
  /// thread, or a new one, hand what the mailbox gives to `deliver` until none waits; with no
  /// thread to spare, the updates wait for the close. Once ToolUpdateMailbox::closeAndTakeRest()
  /// has returned, `deliver` is not called again, so it may refer to the caller's locals.
  void forward(const std::shared_ptr<ToolUpdateMailbox>& mailbox, Deliver deliver);

 private:
  platform::ReusableThreads threads_;
};

}  // namespace brivel::agent
