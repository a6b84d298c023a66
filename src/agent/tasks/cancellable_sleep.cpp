/*
 * Blocks the calling thread on a condition variable local to the call, which an observer of the
 * signal wakes early; the signal then decides between returning and throwing.
 */
#include "agent/tasks/cancellable_sleep.hpp"

#include <condition_variable>
#include <mutex>

#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

void sleepUnlessCancelled(std::chrono::milliseconds duration,
                          const std::shared_ptr<platform::CancellationSignal>& signal) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::mutex mutex;
  std::condition_variable woken;
  bool cancelled = false;
  const platform::CancellationObserver observer(*signal, [&] {
    std::scoped_lock lock(mutex);
    cancelled = true;
    woken.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // The flag, tested under the mutex, catches a cancellation that precedes the wait.
    woken.wait_until(lock, deadline, [&] { return cancelled; });
  }
  signal->throwIfCancelled();
}

}  // namespace brivel::agent
