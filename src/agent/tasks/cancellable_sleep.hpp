#pragma once

#include <chrono>
#include <memory>

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// Blocks for `duration` (on the steady clock, so a change of the wall clock does not move
/// it), or throws CancellationError as soon as `signal` is cancelled.
void sleepUnlessCancelled(std::chrono::milliseconds duration,
                          const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
