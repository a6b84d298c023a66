/*
 * Holds messages in arrival order and hands them out by move, either all together or the front one
 * per drain.
 */
#include "agent/loop/pending_message_queue.hpp"

#include <utility>

namespace brivel::agent {

void PendingMessageQueue::enqueue(AgentMessage message) { messages_.push_back(std::move(message)); }

std::vector<AgentMessage> PendingMessageQueue::drain() {
  switch (mode_) {
    case QueueMode::all:
      return clear();
    case QueueMode::oneAtATime:
      break;
  }
  if (messages_.empty()) return {};
  std::vector<AgentMessage> released;
  released.push_back(std::move(messages_.front()));
  // Shifts the remaining messages down, so the next oldest becomes the front.
  messages_.erase(messages_.begin());
  return released;
}

std::vector<AgentMessage> PendingMessageQueue::clear() { return std::exchange(messages_, {}); }

}  // namespace brivel::agent
