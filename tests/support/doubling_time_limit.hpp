#pragma once

#include <algorithm>
#include <chrono>

#include "support/answer_bound.hpp"

namespace brivel::test_support {

/// A test of a time limit shows what the limit does only once the work got where the test needs
/// it before the limit ran out (a shell printed, a server sent its first bytes), and a busy
/// machine delays that past any fixed limit. Runs `attempt(limit)` from `first`, doubling the
/// limit while the attempt says the work did not get there in time, at most six times, and then
/// once more with at least kAnswerBound, so that only a fault fails every attempt; returns
/// whether one attempt got there. An attempt scales what it times with its limit, so a limit that
/// misbehaves fails every attempt alike; what it runs must outlast the last limit.
template <typename Attempt>
bool withDoublingTimeLimit(std::chrono::milliseconds first, Attempt attempt) {
  constexpr int kDoublings = 6;
  auto limit = first;
  for (int index = 0; index < kDoublings; ++index, limit *= 2) {
    if (attempt(limit)) return true;
  }
  return attempt(std::max(limit, std::chrono::milliseconds(kAnswerBound)));
}

}  // namespace brivel::test_support
