#pragma once

#include <functional>
#include <memory>

#include "agent/loop/agent_tool_update.hpp"
#include "platform/reusable_threads.hpp"

namespace brivel::agent {

class ToolUpdateMailbox;

/// The threads that emit running tools' updates for one run. A thread whose mailbox has been
/// closed waits for the next call's (all stay: a run has at most as many calls at once as a
/// parallel batch allows), so a run of many tool calls does not start a thread per call.
/// Destroying this object joins every thread; each mailbox handed over must be closed first.
/// Thread-safe.
class ToolUpdateForwarder {
 public:
  using Deliver = std::function<void(AgentToolUpdate)>;

  ToolUpdateForwarder() = default;
  ToolUpdateForwarder(const ToolUpdateForwarder&) = delete;
  ToolUpdateForwarder& operator=(const ToolUpdateForwarder&) = delete;

  /// Has a waiting thread, or a new one, hand what `mailbox` gives to `deliver` until the
  /// mailbox is closed. Once ToolUpdateMailbox::closeAndTakeRest() has returned, `deliver`
  /// is not called again, so it may refer to the caller's locals.
  void forward(std::shared_ptr<ToolUpdateMailbox> mailbox, Deliver deliver);

 private:
  platform::ReusableThreads threads_;
};

}  // namespace brivel::agent
