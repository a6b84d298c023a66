#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/agent_tool_update.hpp"

namespace brivel::agent {

/// Carries a running tool's updates from the threads that report them to the one thread that
/// emits them, coalescing whatever has not been taken yet, so a slow listener can never make
/// updates pile up: at most one update of each kind waits. A waiting text delta takes the
/// text of a newer one behind its own (a listener appends deltas, so none is lost while the
/// listener keeps up) and keeps only its last kMaxWaitingTextBytes; a newer status or progress
/// replaces the waiting one. Waiting kinds are taken in the order they began to wait. While
/// the mailbox is open, takes are kMinTakeInterval apart at least: a command that prints a
/// line at a time would otherwise cost a delivery, and a thread switch, per line.
/// Thread-safe; post never waits for the taker.
class ToolUpdateMailbox {
 public:
  /// The most text a waiting text delta holds; beyond it its beginning is dropped.
  static constexpr std::size_t kMaxWaitingTextBytes = 64 * 1024;
  /// The shortest time between two takes before the mailbox is closed.
  static constexpr std::chrono::milliseconds kMinTakeInterval{10};

  /// Queues or coalesces `update`; dropped once the mailbox is closed.
  void post(AgentToolUpdate update);
  /// Blocks until an update waits (and kMinTakeInterval has passed since the last take, unless
  /// the mailbox is closed) and gives it; nothing once closed and empty.
  [[nodiscard]] std::optional<AgentToolUpdate> take();
  /// Lets the waiting updates still be taken, then ends take().
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentToolUpdate::Kind> order_;
  std::string waitingText_;
  std::optional<AgentToolUpdate> waitingStatus_;
  std::optional<AgentToolUpdate> waitingProgress_;
  std::optional<std::chrono::steady_clock::time_point> lastTakeAt_;
  bool isClosed_ = false;
};

}  // namespace brivel::agent
