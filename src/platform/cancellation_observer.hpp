#pragma once

#include <cstdint>
#include <functional>

#include "platform/cancellation_signal.hpp"

namespace brivel::platform {

/// Keeps an observer registered with a CancellationSignal for the lifetime of a scope, for
/// blocking waits that must wake when the signal fires:
///
///   auto wake = CancellationObserver(signal, [&] { wakeUp.notify_all(); });
///
/// The destructor removes the observer and, if the signal is calling it on another thread at
/// that moment, waits until it has returned; so the observer may capture locals by reference.
/// When the signal is already cancelled the observer is called at once in the constructor.
/// The signal is borrowed: the caller keeps it alive for the lifetime of this object.
/// Neither copyable nor movable; create and destroy it on one thread.
class CancellationObserver {
 public:
  CancellationObserver(CancellationSignal& signal, std::function<void()> observer);
  ~CancellationObserver();

  CancellationObserver(const CancellationObserver&) = delete;
  CancellationObserver& operator=(const CancellationObserver&) = delete;

 private:
  CancellationSignal& signal_;
  CancellationSignal::Registration registration_;
};

}  // namespace brivel::platform
