#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

/// The producer threads of a provider's model calls. A call's stream outlives the stream()
/// call that made it, so its thread belongs to the provider: each start() runs the body on a
/// thread of its own, and destroying this object cancels every call still running and joins
/// its thread. Finished threads are joined on the next start(). Thread-safe.
///
/// A call's body gets a signal of its own that fires when the call's signal fires or when
/// this object is being destroyed, so one wait serves both.
class ProviderCallThreads {
 public:
  using Body = std::function<void(platform::CancellationSignal& signal)>;

  ProviderCallThreads() = default;
  ProviderCallThreads(const ProviderCallThreads&) = delete;
  ProviderCallThreads& operator=(const ProviderCallThreads&) = delete;
  ~ProviderCallThreads();

  /// Runs `body` on a new thread. `callSignal` is kept alive until the body returns; its probe
  /// is asked whenever the body asks its own signal. The body must not throw.
  void start(std::shared_ptr<platform::CancellationSignal> callSignal, Body body);

  /// The calls whose threads have not been joined yet; for tests.
  [[nodiscard]] std::size_t unjoinedCount();

 private:
  struct Call {
    std::shared_ptr<std::atomic<bool>> isFinished;
    std::jthread thread;
  };

  void joinFinished();

  platform::CancellationSignal shutdown_;
  std::mutex mutex_;
  // Last, so the threads are joined before the shutdown signal they observe goes away.
  std::list<Call> calls_;
};

}  // namespace brivel::agent
