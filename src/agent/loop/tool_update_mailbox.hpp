#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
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
/// A taker works only while updates wait: once it has emptied the mailbox it ends, and the
/// next update starts another, so neither a quiet tool nor the close has a thread to wake.
/// Closing hands what still waits to the closer instead of the taker, so the tool's own thread
/// emits the end of its output without waiting for the taker to wake.
/// Thread-safe; post never waits for the taker.
class ToolUpdateMailbox : public std::enable_shared_from_this<ToolUpdateMailbox> {
 public:
  /// Starts a taker for the mailbox it is given.
  using TakerStart = std::function<void(std::shared_ptr<ToolUpdateMailbox>)>;

  /// The most text a waiting text delta holds; beyond it its beginning is dropped.
  static constexpr std::size_t kMaxWaitingTextBytes = 64 * 1024;
  /// The shortest time between two takes before the mailbox is closed.
  static constexpr std::chrono::milliseconds kMinTakeInterval{10};

  /// Queues or coalesces `update`; dropped once the mailbox is closed.
  void post(AgentToolUpdate update);
  /// Has `start` called whenever an update waits and no taker is at work (at once when one
  /// already waits); the taker it starts calls take() until that gives nothing. The mailbox
  /// must be owned by a std::shared_ptr. When `start` throws, no taker is started again and
  /// the updates wait for the close, which hands over every update as usual. Called at most
  /// once, before the close.
  void startTakerWhenUpdateWaits(TakerStart start);
  /// Gives the first waiting update once kMinTakeInterval has passed since the last take;
  /// nothing when no update waits (the taker's work is done) or once the mailbox is closed.
  /// The taker counts as delivering the update it got until it calls take() again.
  [[nodiscard]] std::optional<AgentToolUpdate> take();
  /// Closes the mailbox, waits until the taker has delivered the update it holds (and a taker
  /// being started has been), and gives what still waits, in the order take() would have
  /// given it. Called once.
  [[nodiscard]] std::vector<AgentToolUpdate> closeAndTakeRest();

 private:
  // Gives the first waiting kind's update; at least one waits.
  AgentToolUpdate takeFirstLocked();
  // Calls takerStart_ outside the lock; the caller marked the start under way.
  void runTakerStart();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentToolUpdate::Kind> order_;
  std::string waitingText_;
  std::optional<AgentToolUpdate> waitingStatus_;
  std::optional<AgentToolUpdate> waitingProgress_;
  std::optional<std::chrono::steady_clock::time_point> lastTakeAt_;
  // Kept until the close, which waits for a start under way before dropping it.
  TakerStart takerStart_;
  bool isClosed_ = false;
  bool isDelivering_ = false;
  // A taker has been asked for and has not ended; also set for good when no taker can start.
  bool isTakerActive_ = false;
  // Starts whose call has not returned: a taker that ends at once lets a second post start
  // another while the first call is still under way, and the close waits for both.
  std::size_t takerStartsUnderWay_ = 0;
  // The taker sleeps out the interval between two takes; only then has the close to wake it.
  bool isTakerWaiting_ = false;
};

}  // namespace brivel::agent
