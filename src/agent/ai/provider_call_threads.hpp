#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/cancellation_signal.hpp"
#include "platform/reusable_threads.hpp"

namespace brivel::agent {

/// The producer threads of a provider's model calls. A call's stream outlives the stream()
/// call that made it, so its thread belongs to the provider: each start() runs the body on a
/// thread of its own while it runs, and destroying this object cancels every call still
/// running and joins its thread. A thread whose call has returned waits for the next call
/// (at most kMaxIdleThreads wait; the others end), so a conversation of many steps does not
/// start a thread per model call. Thread-safe.
///
/// A call's body gets a signal of its own that fires when the call's signal fires or when
/// this object is being destroyed, so one wait serves both.
class ProviderCallThreads {
 public:
  using Body = std::function<void(platform::CancellationSignal& signal)>;

  /// How many threads stay waiting for a call once theirs has returned.
  static constexpr std::size_t kMaxIdleThreads = 2;

  ProviderCallThreads() = default;
  ProviderCallThreads(const ProviderCallThreads&) = delete;
  ProviderCallThreads& operator=(const ProviderCallThreads&) = delete;
  ~ProviderCallThreads();

  /// Runs `body` on a waiting thread, or on a new one when none waits. `callSignal` is kept
  /// alive until the body returns; its probe is asked whenever the body asks its own signal.
  /// The body must not throw.
  void start(std::shared_ptr<platform::CancellationSignal> callSignal, Body body);

 private:
  void run(platform::CancellationSignal& callSignal, const Body& body);

  platform::CancellationSignal shutdown_;
  // Last, so its threads are joined before the signal they use goes away.
  platform::ReusableThreads threads_{kMaxIdleThreads};
};

}  // namespace brivel::agent
