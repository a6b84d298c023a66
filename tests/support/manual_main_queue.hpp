#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app_runtime/support/main_executor.hpp"
#include "support/answer_bound.hpp"

namespace brivel::runtime {

/// The test's main thread: a MainExecutor whose tasks wait in a queue until the test drains
/// it. Tasks may be posted from any thread; they run on the thread that drains.
class ManualMainQueue {
 public:
  ManualMainQueue() : state_(std::make_shared<State>()) {}
  /// Drops the tasks nobody ran: one that holds the executor would otherwise keep the queue,
  /// and itself, alive.
  ~ManualMainQueue() {
    std::deque<MainExecutor::Task> left;
    {
      std::scoped_lock lock(state_->mutex);
      left.swap(state_->tasks);
    }
  }
  ManualMainQueue(const ManualMainQueue&) = delete;
  ManualMainQueue& operator=(const ManualMainQueue&) = delete;

  [[nodiscard]] MainExecutor executor() const {
    return MainExecutor([state = state_](MainExecutor::Task task) {
      {
        std::scoped_lock lock(state->mutex);
        state->tasks.push_back(std::move(task));
      }
      state->posted.notify_all();
    });
  }

  /// Runs queued tasks, those they post included, until none is left; returns how many ran.
  int drain() {
    int count = 0;
    while (runOne()) ++count;
    return count;
  }

  /// Runs tasks as they arrive until `isDone` holds, waiting at most `limit` for each next
  /// task (workers post from their own threads). False when it did not come to hold. The limit
  /// only ends a hang: on a loaded machine under the sanitizers a worker laying out rows goes
  /// past ten seconds between two posts.
  bool runUntil(const std::function<bool()>& isDone,
                std::chrono::milliseconds limit = test_support::kAnswerBound) {
    while (!isDone()) {
      std::unique_lock lock(state_->mutex);
      if (!state_->posted.wait_for(lock, limit, [this] { return !state_->tasks.empty(); })) {
        return false;
      }
      lock.unlock();
      runOne();
    }
    return true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<MainExecutor::Task> tasks;
  };

  bool runOne() {
    MainExecutor::Task task;
    {
      std::scoped_lock lock(state_->mutex);
      if (state_->tasks.empty()) return false;
      task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
    }
    task();
    return true;
  }

  std::shared_ptr<State> state_;
};

}  // namespace brivel::runtime
