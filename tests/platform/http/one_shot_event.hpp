#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include "support/answer_bound.hpp"

namespace brivel::platform::http_test {

/// A flag one thread raises and others wait for, with a bound so that a broken client makes
/// a test fail instead of hang. Thread-safe.
class OneShotEvent {
 public:
  void set() {
    {
      std::scoped_lock lock(mutex_);
      isSet_ = true;
    }
    changed_.notify_all();
  }

  [[nodiscard]] bool isSet() {
    std::scoped_lock lock(mutex_);
    return isSet_;
  }

  /// True when the event was raised before `bound` ran out.
  bool waitFor(std::chrono::milliseconds bound = test_support::kAnswerBound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return isSet_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isSet_ = false;
};

}  // namespace brivel::platform::http_test
