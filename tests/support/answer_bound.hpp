#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace brivel::test_support {

/// How long a test waits for something that will answer: a child that prints, a thread that
/// finishes, a server that replies, a widget that updates. A machine at any load answers long
/// before it, so only a fault makes a test wait this long; a limit that the test expects to run
/// out is short and set apart, beside what it stops.
inline constexpr std::chrono::seconds kAnswerBound{300};
/// The same for Qt's waits, which count milliseconds in an int.
inline constexpr int kAnswerBoundMs = 300'000;

/// Polls for what another thread or process brings about where there is no event to wait on (a
/// killed process vanishing, a file it makes, a file it removes); false once kAnswerBound passed.
inline bool eventually(const std::function<bool()>& condition) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kAnswerBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace brivel::test_support
