#pragma once

#include <chrono>

namespace brivel::test_support {

/// A test of a time limit shows what the limit does only once the work got where the test needs
/// it before the limit ran out (a shell printed, a server sent its first bytes), and a busy
/// machine delays that past any fixed limit. Runs `attempt(limit)` from `first`, doubling the
/// limit while the attempt says the work did not get there in time, at most six times; returns
/// whether one attempt got there. An attempt scales what it times with its limit, so a limit that
/// misbehaves fails every attempt alike.
template <typename Attempt>
bool withDoublingTimeLimit(std::chrono::milliseconds first, Attempt attempt) {
  constexpr int kAttempts = 7;
  auto limit = first;
  for (int index = 0; index < kAttempts; ++index, limit *= 2) {
    if (attempt(limit)) return true;
  }
  return false;
}

}  // namespace brivel::test_support
