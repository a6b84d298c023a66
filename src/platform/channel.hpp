#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::platform {

/// An unbounded stream of values from any number of producer threads to one consumer.
///
///   auto [sender, receiver] = Channel<Event>::make();
///   std::jthread producer([sender] { sender.send(event); sender.finish(); });
///   while (auto event = receiver.receive(signal)) handle(*event);
///
/// Sender: copyable; every copy may be used from any thread at the same time.
/// - send() never blocks. It reports false, and drops the value, once the stream is finished or
///   the receiver is gone, which is how a producer learns to stop.
/// - finish() ends the stream normally, finish(error) ends it with an error; only the first
///   finish counts. When the last sender is destroyed without finishing, the stream finishes
///   normally, so a consumer can never wait on a stream nobody can end.
/// Receiver: move-only; use it from one thread at a time.
/// - receive() blocks for the next value and gives every value sent before the finish, in the
///   order each producer sent them; then nullopt, or (once) the finishing error rethrown with
///   its type intact, and nullopt after that.
/// - receive(signal) does the same but throws CancellationError as soon as the signal is
///   cancelled, whether or not values are waiting. The signal must wake it through cancel():
///   its probe is asked only on entry.
/// - Destroying the receiver drops the waiting values and makes further sends report false.
///
/// Cost: the receiver takes every waiting value with one lock and hands them out without
/// locking again; it is woken only when it actually sleeps, so a producer pays for a notify only
/// when the receiver had run dry. Behind a fast producer it naps briefly instead of sleeping
/// (see kNap), so a cancel may take that long to be seen; an idle receiver sleeps on a
/// condition variable and costs nothing.
template <typename T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    // Appended to by senders; the receiver takes all of it at once, swapping in its own emptied
    // vector, so that neither side allocates once both have grown to the usual burst.
    std::vector<T> values;
    // How many values the receiver has taken but not yet handed out: to sendWithin they are
    // still waiting. Written only by the receiver; a sender may read a count a moment old,
    // never one smaller than what is really unread.
    std::atomic<std::size_t> takenUnread{0};
    bool isFinished = false;
    bool isReceiverGone = false;
    // The receiver sleeps on `changed`. The first sender to find it set clears it and wakes the
    // receiver; values sent while the receiver wakes up or is busy cost no notify.
    bool isReceiverWaiting = false;
    std::exception_ptr error;
    std::size_t senderCount = 0;
  };

  // A receiver woken to find several values waiting has a fast producer: rather than sleep and
  // be woken again for the next one (a pair of system calls for both threads), it naps this long
  // and takes what came meanwhile. An idle receiver, or one fed slowly, never naps.
  static constexpr std::chrono::microseconds kNap{50};
  // The receiver keeps its emptied vector for the next swap unless it grew past this, so that
  // one burst does not pin its memory for the life of the stream.
  static constexpr std::size_t kKeptBufferBytes = 64 * 1024;

 public:
  /// The producing end; see Channel.
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) { retain(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { release(); }

    /// Appends `value`; false (and the value dropped) once finished or the receiver is gone.
    bool send(T value) const {
      bool isWaking = false;
      {
        std::scoped_lock lock(state_->mutex);
        if (state_->isFinished || state_->isReceiverGone) return false;
        state_->values.push_back(std::move(value));
        isWaking = claimWakeUp();
      }
      if (isWaking) state_->changed.notify_one();
      return true;
    }

    /// Ends the stream after the values already sent.
    void finish() const { finish(nullptr); }

    /// Ends the stream with `error` (a null pointer ends it normally); the receiver rethrows it
    /// after the values already sent.
    void finish(std::exception_ptr error) const {
      {
        std::scoped_lock lock(state_->mutex);
        if (state_->isFinished) return;
        state_->isFinished = true;
        state_->error = std::move(error);
      }
      state_->changed.notify_all();
    }

    /// True once sending would report false: the stream is finished or the receiver is gone.
    [[nodiscard]] bool isClosed() const {
      std::scoped_lock lock(state_->mutex);
      return state_->isFinished || state_->isReceiverGone;
    }

    /// As send(), but refuses (`full`, the value dropped) while `maxPending` values are
    /// waiting, so that a producer can bound what a slow consumer holds; one lock for both.
    enum class Outcome { sent, closed, full };
    Outcome sendWithin(T value, std::size_t maxPending) const {
      bool isWaking = false;
      {
        std::scoped_lock lock(state_->mutex);
        if (state_->isFinished || state_->isReceiverGone) return Outcome::closed;
        const auto pending =
            state_->values.size() + state_->takenUnread.load(std::memory_order_relaxed);
        if (pending >= maxPending) return Outcome::full;
        state_->values.push_back(std::move(value));
        isWaking = claimWakeUp();
      }
      if (isWaking) state_->changed.notify_one();
      return Outcome::sent;
    }

   private:
    friend class Channel;

    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { retain(); }

    void retain() {
      if (!state_) return;
      std::scoped_lock lock(state_->mutex);
      ++state_->senderCount;
    }

    void release() {
      if (!state_) return;
      bool isLast = false;
      {
        std::scoped_lock lock(state_->mutex);
        isLast = --state_->senderCount == 0;
      }
      if (isLast) finish();
    }

    // True, once, when the receiver sleeps: the caller, which has just added a value, must
    // then notify it after unlocking. Called with the mutex held.
    [[nodiscard]] bool claimWakeUp() const {
      return std::exchange(state_->isReceiverWaiting, false);
    }

    // Null only in a moved-from sender, which may merely be destroyed or assigned to.
    std::shared_ptr<State> state_;
  };

  /// The consuming end; see Channel.
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept
        : state_(std::move(other.state_)),
          taken_(std::move(other.taken_)),
          nextTaken_(std::exchange(other.nextTaken_, 0)) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
        taken_ = std::move(other.taken_);
        nextTaken_ = std::exchange(other.nextTaken_, 0);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    /// The next value; nullopt at the end; rethrows the finishing error once.
    [[nodiscard]] std::optional<T> receive() {
      if (hasTaken()) return handOut();
      std::unique_lock lock(state_->mutex);
      if (!isReady() && isNapping_) {
        lock.unlock();
        nap();
        lock.lock();
      }
      sleepUntil(lock, [&] { return isReady(); });
      return takeNext(lock);
    }

    /// The next value if one is waiting, without blocking; nullopt when none is, and at the end
    /// (whose error, if any, receive() still rethrows).
    [[nodiscard]] std::optional<T> tryReceive() {
      if (hasTaken()) return handOut();
      std::unique_lock lock(state_->mutex);
      if (state_->values.empty()) return std::nullopt;
      return takeNext(lock);
    }

    /// As receive(), but throws CancellationError once `signal` is cancelled.
    [[nodiscard]] std::optional<T> receive(CancellationSignal& signal) {
      signal.throwIfCancelled();
      if (hasTaken()) return handOut();
      {
        std::unique_lock lock(state_->mutex);
        if (isReady()) return takeNext(lock);
      }
      // Napping before the observer exists: a cancel meanwhile calls it as it is registered.
      if (isNapping_) nap();
      // Set under the state mutex, so the wake-up cannot slip in between the waiter's test
      // and its wait. The observer never runs with the mutex held by this thread: the lock
      // below is released before `wake` is destroyed, and a signal cancelled already calls it
      // here, before the lock is taken.
      bool isCancelled = false;
      auto wake = CancellationObserver(signal, [&] {
        {
          std::scoped_lock lock(state_->mutex);
          isCancelled = true;
        }
        state_->changed.notify_all();
      });
      std::unique_lock lock(state_->mutex);
      sleepUntil(lock, [&] { return isCancelled || isReady(); });
      if (isCancelled) throw CancellationError();
      return takeNext(lock);
    }

   private:
    friend class Channel;

    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Called with the mutex held.
    [[nodiscard]] bool isReady() const { return !state_->values.empty() || state_->isFinished; }

    [[nodiscard]] bool hasTaken() const noexcept { return nextTaken_ < taken_.size(); }

    // Lets values pile up for kNap without asking anyone for a wake-up; napping goes on while
    // each nap finds a pile.
    void nap() {
      std::this_thread::sleep_for(kNap);
      std::scoped_lock lock(state_->mutex);
      isNapping_ = state_->values.size() > 1;
    }

    // Sleeps until `isReady` holds; the mutex is held on entry and on return. Values that piled
    // up while the receiver was being woken show a producer faster than a wake-up: from then on
    // the receiver naps before it sleeps.
    template <typename Ready>
    void sleepUntil(std::unique_lock<std::mutex>& lock, const Ready& isReady) {
      if (isReady()) return;
      while (!isReady()) {
        state_->isReceiverWaiting = true;
        state_->changed.wait(lock);
      }
      state_->isReceiverWaiting = false;
      isNapping_ = state_->values.size() > 1;
    }

    // Takes every waiting value, or ends the stream; the mutex is held on entry.
    std::optional<T> takeNext(std::unique_lock<std::mutex>& lock) {
      if (!state_->values.empty()) {
        state_->takenUnread.store(state_->values.size(), std::memory_order_relaxed);
        taken_.swap(state_->values);
        lock.unlock();
        return handOut();
      }
      if (auto error = std::exchange(state_->error, nullptr)) {
        lock.unlock();
        std::rethrow_exception(error);
      }
      return std::nullopt;
    }

    // The next taken value; only while hasTaken().
    std::optional<T> handOut() {
      std::optional<T> value(std::move(taken_[nextTaken_]));
      ++nextTaken_;
      state_->takenUnread.store(taken_.size() - nextTaken_, std::memory_order_relaxed);
      if (nextTaken_ == taken_.size()) recycleTaken();
      return value;
    }

    void recycleTaken() {
      nextTaken_ = 0;
      if (taken_.capacity() * sizeof(T) > kKeptBufferBytes) {
        std::vector<T>().swap(taken_);
      } else {
        taken_.clear();
      }
    }

    void close() {
      if (!state_) return;
      std::vector<T> dropped;
      {
        std::scoped_lock lock(state_->mutex);
        state_->isReceiverGone = true;
        dropped.swap(state_->values);
      }
      // Destroyed here, outside the lock: values may own arbitrary resources.
      dropped.clear();
      recycleTaken();
    }

    // Null only in a moved-from receiver, which may merely be destroyed or assigned to.
    std::shared_ptr<State> state_;
    // The values taken from the state at the last lock, handed out from `nextTaken_` on.
    std::vector<T> taken_;
    std::size_t nextTaken_ = 0;
    // Whether to nap before sleeping; see nap() and sleepUntil().
    bool isNapping_ = false;
  };

  /// The two ends of a new, empty stream.
  struct Ends {
    Sender sender;
    Receiver receiver;
  };

  [[nodiscard]] static Ends make() {
    auto state = std::make_shared<State>();
    return Ends{Sender(state), Receiver(std::move(state))};
  }
};

}  // namespace brivel::platform
