#pragma once

#include <algorithm>
#include <chrono>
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
    micros_.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }

  [[nodiscard]] double medianMicros() {
    if (micros_.empty()) return 0;
    const auto middle = micros_.begin() + static_cast<std::ptrdiff_t>(micros_.size() / 2);
    std::nth_element(micros_.begin(), middle, micros_.end());
    return *middle;
  }

 private:
  std::vector<double> micros_;
};
