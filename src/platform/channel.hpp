#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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
template <typename T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> values;
    bool isFinished = false;
    bool isReceiverGone = false;
    // The receiver sleeps on `changed` and must be woken; while it merely naps, it looks again
    // by itself.
    bool isReceiverWaiting = false;
    std::exception_ptr error;
    std::size_t senderCount = 0;
  };

  // A receiver that keeps up with a fast producer would sleep and be woken for every value, a
  // pair of system calls each (three subscribers of a streamed reply: six per delta). Finding
  // nothing, it first naps in short steps, during which senders queue without waking anyone,
  // and sleeps for real only when nothing came for kLinger.
  static constexpr std::chrono::microseconds kNap{50};
  static constexpr std::chrono::microseconds kLinger{1000};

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
        isWaking = state_->isReceiverWaiting;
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
        if (state_->values.size() >= maxPending) return Outcome::full;
        state_->values.push_back(std::move(value));
        isWaking = state_->isReceiverWaiting;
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

    // Null only in a moved-from sender, which may merely be destroyed or assigned to.
    std::shared_ptr<State> state_;
  };

  /// The consuming end; see Channel.
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    /// The next value; nullopt at the end; rethrows the finishing error once.
    [[nodiscard]] std::optional<T> receive() {
      std::unique_lock lock(state_->mutex);
      waitFor(lock, [&] { return !state_->values.empty() || state_->isFinished; });
      return takeNext(lock);
    }

    /// As receive(), but throws CancellationError once `signal` is cancelled.
    [[nodiscard]] std::optional<T> receive(CancellationSignal& signal) {
      signal.throwIfCancelled();
      // Set under the state mutex, so the wake-up cannot slip in between the waiter's test
      // and its wait. The observer never runs with the mutex held by this thread: the lock
      // below is released before `wake` is destroyed.
      bool isCancelled = false;
      auto wake = CancellationObserver(signal, [&] {
        {
          std::scoped_lock lock(state_->mutex);
          isCancelled = true;
        }
        state_->changed.notify_all();
      });
      std::unique_lock lock(state_->mutex);
      waitFor(lock, [&] { return isCancelled || !state_->values.empty() || state_->isFinished; });
      if (isCancelled) throw CancellationError();
      return takeNext(lock);
    }

   private:
    friend class Channel;

    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Naps, then sleeps, until `isReady` holds; the mutex is held on entry and on return.
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, const Ready& isReady) {
      // The linger is kept by the clock: a nap often lasts several times kNap, and counting
      // naps would stretch it as much.
      const auto lingerEnd = std::chrono::steady_clock::now() + kLinger;
      while (!isReady() && std::chrono::steady_clock::now() < lingerEnd) {
        lock.unlock();
        std::this_thread::sleep_for(kNap);
        lock.lock();
      }
      state_->isReceiverWaiting = true;
      state_->changed.wait(lock, isReady);
      state_->isReceiverWaiting = false;
    }

    std::optional<T> takeNext(std::unique_lock<std::mutex>& lock) {
      if (!state_->values.empty()) {
        std::optional<T> value(std::move(state_->values.front()));
        state_->values.pop_front();
        return value;
      }
      if (auto error = std::exchange(state_->error, nullptr)) {
        lock.unlock();
        std::rethrow_exception(error);
      }
      return std::nullopt;
    }

    void close() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::scoped_lock lock(state_->mutex);
        state_->isReceiverGone = true;
        dropped.swap(state_->values);
      }
      // `dropped` is destroyed here, outside the lock: values may own arbitrary resources.
    }

    // Null only in a moved-from receiver, which may merely be destroyed or assigned to.
    std::shared_ptr<State> state_;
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
