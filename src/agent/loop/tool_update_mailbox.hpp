#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/loop/agent_tool_update.hpp"

namespace brivel::agent {

/// Carries a running tool's updates from the threads that report them to the one thread that
/// emits them, in the order they were reported, each as it was reported (a status that a later
/// one replaces included), except that output reported while output waits joins it, so a
/// chatty command leaves a slow listener no backlog of lines. A taker gets everything waiting
/// at once and delivers it in order before it takes again. While the mailbox is open, takes
/// are kMinTakeInterval apart at least: a command that prints a line at a time would otherwise
/// cost a thread switch per line.
/// Memory: what waits is bounded by kMaxWaitingBytes (texts, plus kUpdateOverheadBytes for
/// each update), so a listener that falls behind a chatty tool cannot make updates pile up
/// without end. Past the bound only the excess goes, oldest first: output loses its beginning,
/// from a character boundary, and a status or progress report goes whole once a newer one of
/// its kind waits behind it. The newest status and the newest progress stay, since they are
/// the tool's state now (a status larger than the bound on its own loses its beginning). The
/// order of what is delivered stays the order reported, and the newest output is what
/// survives.
/// A taker works only while updates wait: once it has emptied the mailbox it ends, and the
/// next update starts another, so neither a quiet tool nor the close has a thread to wake.
/// Closing hands what still waits to the closer instead of the taker, so the tool's own thread
/// emits the end of its output without waiting for the taker to wake.
/// Thread-safe; post never waits for the taker.
class ToolUpdateMailbox : public std::enable_shared_from_this<ToolUpdateMailbox> {
 public:
  /// Starts a taker for the mailbox it is given.
  using TakerStart = std::function<void(std::shared_ptr<ToolUpdateMailbox>)>;

  /// The most the waiting updates hold, counted as below.
  static constexpr std::size_t kMaxWaitingBytes = 1024 * 1024;
  /// What one waiting update counts for besides its text.
  static constexpr std::size_t kUpdateOverheadBytes = 64;
  /// The shortest time between two takes before the mailbox is closed.
  static constexpr std::chrono::milliseconds kMinTakeInterval{10};

  /// Queues `update` behind those waiting; dropped once the mailbox is closed.
  void post(AgentToolUpdate update);
  /// Has `start` called whenever an update waits and no taker is at work (at once when one
  /// already waits); the taker it starts calls take() until that gives nothing. The mailbox
  /// must be owned by a std::shared_ptr. When `start` throws, no taker is started again and
  /// the updates wait for the close, which hands over every update as usual. Called at most
  /// once, before the close.
  void startTakerWhenUpdateWaits(TakerStart start);
  /// Gives every waiting update, oldest first, once kMinTakeInterval has passed since the last
  /// take; nothing when no update waits (the taker's work is done) or once the mailbox is
  /// closed. The taker counts as delivering what it got until it calls take() again.
  [[nodiscard]] std::vector<AgentToolUpdate> take();
  /// Closes the mailbox, waits until the taker has delivered what it holds (and a taker being
  /// started has been), and gives what still waits, oldest first. Called once.
  [[nodiscard]] std::vector<AgentToolUpdate> closeAndTakeRest();

 private:
  // Drops what the waiting updates hold past the bound, oldest first.
  void boundWaitingLocked();
  // The oldest waiting update the bound may cut: output, or a status or progress report that
  // a newer one of its kind replaces.
  std::deque<AgentToolUpdate>::iterator oldestDroppableLocked();
  // Gives every waiting update and empties the queue.
  std::vector<AgentToolUpdate> takeAllLocked();
  // Calls takerStart_ outside the lock; the caller marked the start under way.
  void runTakerStart();

  std::mutex mutex_;
  std::condition_variable changed_;
  static constexpr std::size_t kUpdateKinds = 3;

  std::deque<AgentToolUpdate> waiting_;
  // What waiting_ counts for against kMaxWaitingBytes.
  std::size_t waitingBytes_ = 0;
  // How many updates of each AgentToolUpdate::Kind wait.
  std::array<std::size_t, kUpdateKinds> waitingOfKind_{};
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
