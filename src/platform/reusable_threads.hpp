#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace brivel::platform {

/// Threads that each run one job at a time. A thread whose job has returned waits for the
/// next job instead of ending (at most `maxIdleThreads` wait; the others end), so work that
/// comes in many short pieces does not start a thread per piece. Destroying this object joins
/// every thread; a job handed over but not yet taken still runs first. Thread-safe.
class ReusableThreads {
 public:
  using Job = std::function<void()>;

  explicit ReusableThreads(
      std::size_t maxIdleThreads = std::numeric_limits<std::size_t>::max()) noexcept
      : maxIdleThreads_(maxIdleThreads) {}
  ReusableThreads(const ReusableThreads&) = delete;
  ReusableThreads& operator=(const ReusableThreads&) = delete;
  ~ReusableThreads();

  /// Runs `job` on a waiting thread, or on a new one when none waits. The job must not throw.
  void run(Job job);

 private:
  struct Worker {
    // Handed over by run(), taken by the worker; guarded by mutex_.
    std::optional<Job> job;
    bool isBusy = false;
    bool hasEnded = false;
    std::jthread thread;
  };

  void serve(Worker& worker);

  const std::size_t maxIdleThreads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isStopping_ = false;
  // A list, so each worker stays where its thread refers to it. Last, so the threads are
  // joined before the members they use go away.
  std::list<Worker> workers_;
};

}  // namespace brivel::platform
