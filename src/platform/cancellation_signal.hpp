#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace brivel::platform {

/// The cancellation token of one agent run, shared (through std::shared_ptr) by the run loop,
/// the stream function, the provider, the tools and every blocking wait they make. Safe to use
/// from any thread. Once cancelled it stays cancelled.
///
/// Locking: one mutex guards the flag, the observer list and the identifier counter. It is
/// never held while the probe or an observer runs, so both may call back into the signal.
///
/// Observers run exactly once: on the thread whose cancel() (or isCancelled() with a true
/// probe) made the transition, in registration order; or, when registered after the
/// transition, at once on the registering thread. They must only flag or wake (notify a
/// condition variable, write to a wake pipe, set an atomic): they may run on the UI thread and
/// must neither block nor throw. cancel() is noexcept, so an observer that throws terminates.
///
/// Removal and delivery race safely:
/// - an observer removed before cancel() reaches it is never called, even when cancel() has
///   already started delivering to the observers before it;
/// - when removeObserver() is called on another thread while that very observer is running,
///   it waits until the observer has returned. So once removeObserver() returns, the observer
///   is neither running nor will it run, and whatever it captured by reference may be
///   destroyed. (Called from inside an observer on the delivering thread it does not wait.)
class CancellationSignal {
 public:
  using Observer = std::function<void()>;
  using Probe = std::function<bool()>;

  /// `taskCancellationProbe` lets an outside notion of cancellation cancel the signal: it is
  /// asked on every isCancelled(), outside the lock. Without one the signal is cancelled only
  /// through cancel(); there is no ambient task cancellation here.
  explicit CancellationSignal(Probe taskCancellationProbe = {});

  CancellationSignal(const CancellationSignal&) = delete;
  CancellationSignal& operator=(const CancellationSignal&) = delete;

  /// Asks the probe first and cancels the signal when it reports true; then reports the flag.
  [[nodiscard]] bool isCancelled();

  /// The first call sets the flag and calls the observers; later calls do nothing. Of several
  /// concurrent calls exactly one delivers, and it returns only after every observer ran.
  void cancel() noexcept;

  /// Throws CancellationError when isCancelled() is true.
  void throwIfCancelled();

  /// Registers `observer` and gives its identifier (counting up from 1). When the signal is
  /// already cancelled nothing is stored, the observer is called at once on this thread, and
  /// the result is 0, which never names an observer: removing it is harmless even while
  /// earlier observers still await delivery.
  uint64_t onCancel(Observer observer);

  /// Forgets the observer stored under `id`; an unknown identifier (and 0) is ignored. See the
  /// class comment for the guarantee when this races with cancel().
  void removeObserver(uint64_t id);

 private:
  friend class CancellationObserver;

  struct Registration {
    bool isStored = false;
    uint64_t id = 0;
  };
  // Stores the observer, or calls it at once when already cancelled; tells which happened so
  // a scoped registration never removes an identifier it does not own.
  Registration registerObserver(Observer observer);

  const Probe taskCancellationProbe_;

  std::mutex mutex_;
  std::condition_variable observerFinished_;
  bool cancelled_ = false;
  uint64_t nextId_ = 0;
  // Before cancellation: every registered observer. During delivery: those not yet called.
  std::deque<std::pair<uint64_t, Observer>> observers_;
  // The observer being called by the delivering thread (0 when none), so a concurrent
  // removeObserver() can wait for it to return.
  uint64_t runningId_ = 0;
  std::thread::id deliveringThread_;
};

}  // namespace brivel::platform
