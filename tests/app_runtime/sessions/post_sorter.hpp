#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app_runtime/support/main_executor.hpp"

namespace brivel::runtime::session_testing {

/// A main thread's executor that sets aside the posts of threads new to it until the test lets
/// them in: it orders what a session's threads post as no timing could. A thread is new when
/// it first posts after holdNewPosters, as a session's compaction waiter does at the first end
/// it reports.
class PostSorter {
 public:
  explicit PostSorter(MainExecutor main) : state_(std::make_shared<State>(std::move(main))) {}

  [[nodiscard]] MainExecutor executor() const {
    return MainExecutor(
        [state = state_](MainExecutor::Task task) { state->post(std::move(task)); });
  }
  /// From now on, the posts of every thread that has not posted so far wait aside.
  void holdNewPosters() const {
    std::scoped_lock lock(state_->mutex);
    state_->isHolding = true;
  }
  void waitForHeld(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->held.size() >= count; });
  }
  /// Lets in what waits aside, in its order, and holds back nothing more.
  void releaseAll() const {
    std::vector<MainExecutor::Task> held;
    {
      std::scoped_lock lock(state_->mutex);
      state_->isHolding = false;
      held.swap(state_->held);
    }
    for (auto& task : held) state_->main.post(std::move(task));
  }

 private:
  struct State {
    explicit State(MainExecutor executor) : main(std::move(executor)) {}

    void post(MainExecutor::Task task) {
      {
        std::scoped_lock lock(mutex);
        const auto poster = std::this_thread::get_id();
        if (!isHolding) {
          known.insert(poster);
        } else if (!known.contains(poster)) {
          held.push_back(std::move(task));
          changed.notify_all();
          return;
        }
      }
      main.post(std::move(task));
    }

    const MainExecutor main;
    std::mutex mutex;
    std::condition_variable changed;
    // The threads that posted before the holding began, and the one that made the sorter.
    std::set<std::thread::id> known{std::this_thread::get_id()};
    bool isHolding = false;
    std::vector<MainExecutor::Task> held;
  };

  std::shared_ptr<State> state_;
};

}  // namespace brivel::runtime::session_testing
