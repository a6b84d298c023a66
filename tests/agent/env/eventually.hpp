#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace brivel::agent {

/// Polls for what another process brings about where there is no event to wait on (a killed
/// process vanishing, a file it makes). The bound only ends a wait that fails anyway, so it is
/// far above what the slowest passing wait takes on a machine shared with other builds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace brivel::agent
