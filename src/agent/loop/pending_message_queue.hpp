#pragma once

#include <vector>

#include "agent/loop/queue_mode.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// Messages waiting to be injected into a running conversation, oldest first, released all
/// at once or one at a time as `mode` says. A plain value without synchronisation of its own:
/// the agent core keeps its steering queue behind its state mutex.
class PendingMessageQueue {
 public:
  explicit PendingMessageQueue(QueueMode mode) : mode_(mode) {}

  /// A change applies from the next drain on; the queued messages stay.
  [[nodiscard]] QueueMode mode() const noexcept { return mode_; }
  void setMode(QueueMode mode) noexcept { mode_ = mode; }

  void enqueue(AgentMessage message);
  /// Removes and gives the released messages: every one in mode `all`, the oldest alone in
  /// mode `oneAtATime`; an empty list when nothing is queued.
  [[nodiscard]] std::vector<AgentMessage> drain();
  /// Removes every message whatever the mode, and gives them oldest first.
  std::vector<AgentMessage> clear();
  [[nodiscard]] bool hasItems() const noexcept { return !messages_.empty(); }
  /// A copy of the queued messages, oldest first.
  [[nodiscard]] std::vector<AgentMessage> snapshot() const { return messages_; }

 private:
  QueueMode mode_;
  std::vector<AgentMessage> messages_;
};

}  // namespace brivel::agent
