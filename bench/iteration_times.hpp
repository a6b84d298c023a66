#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

/// The time of each iteration of a benchmark loop, for a median beside Google Benchmark's
/// mean: a rare long iteration (a document rewritten once in a thousand appends) moves the
/// mean and leaves the median alone.
class IterationTimes {
 public:
  template <class Operation>
  void time(Operation&& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }

  /// One iteration timed by the caller (with another clock than the wall's, say).
  void add(double micros) { micros_.push_back(micros); }

  [[nodiscard]] double medianMicros() { return percentileMicros(0.5); }

  /// The time that `fraction` of the iterations stayed within (0.95 for the p95): what a
  /// reader feels as a hitch is the slow tail, not the middle.
  [[nodiscard]] double percentileMicros(double fraction) {
    if (micros_.empty()) return 0;
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(micros_.size()));
    const auto index = std::min(micros_.size() - 1, rank);
    const auto at = micros_.begin() + static_cast<std::ptrdiff_t>(index);
    std::nth_element(micros_.begin(), at, micros_.end());
    return *at;
  }

 private:
  std::vector<double> micros_;
};
