#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

/// Threads that started, touched a stack of their own, and now wait until the end, as the
/// engine's do between steps: a process that starts commands holds them.
class IdleThreads {
 public:
  explicit IdleThreads(int64_t count) {
    for (int64_t index = 0; index < count; ++index) {
      threads_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return isEnding_; });
      });
    }
  }
  ~IdleThreads() {
    {
      const std::scoped_lock lock(mutex_);
      isEnding_ = true;
    }
    ended_.notify_all();
  }
  IdleThreads(const IdleThreads&) = delete;
  IdleThreads& operator=(const IdleThreads&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool isEnding_ = false;
  std::vector<std::jthread> threads_;
};
