#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app_runtime/support/main_executor.hpp"

namespace brivel::runtime::session_testing {

/// A main thread's executor that can hold back a session's reader: the thread whose post showed
/// something the test asked it to look for. While held, the reader stops at its next post until
/// let go, as behind a main thread that does not get round to it, and every event the harness
/// publishes meanwhile waits in its stream; the posts of other threads go through.
class ReaderHold {
 public:
  explicit ReaderHold(MainExecutor main) : state_(std::make_shared<State>(std::move(main))) {}

  [[nodiscard]] MainExecutor executor() const {
    return MainExecutor([state = state_](MainExecutor::Task task) {
      const auto poster = std::this_thread::get_id();
      {
        std::unique_lock lock(state->mutex);
        if (state->isHolding && state->reader == poster) {
          state->isReaderStopped = true;
          state->changed.notify_all();
          state->changed.wait(lock, [&] { return !state->isHolding; });
          state->isReaderStopped = false;
        }
      }
      state->main.post([state, poster, task = std::move(task)] {
        state->runningPoster = poster;
        task();
        state->runningPoster.reset();
      });
    });
  }
  /// Called on the main thread while a posted task runs (from an observer it sets off): the
  /// thread that posted it is the reader.
  void takeRunningPosterAsReader() const {
    const auto poster = state_->runningPoster;
    std::scoped_lock lock(state_->mutex);
    state_->reader = poster;
  }
  /// From now on the reader stops at its next post.
  void hold() const {
    std::scoped_lock lock(state_->mutex);
    state_->isHolding = true;
  }
  /// Waits until the reader has stopped at a post.
  void waitUntilStopped() const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->isReaderStopped; });
  }
  void letGo() const {
    {
      std::scoped_lock lock(state_->mutex);
      state_->isHolding = false;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    explicit State(MainExecutor executor) : main(std::move(executor)) {}

    const MainExecutor main;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::thread::id> reader;
    bool isHolding = false;
    bool isReaderStopped = false;
    // Main thread only: who posted the task that runs now.
    std::optional<std::thread::id> runningPoster;
  };

  std::shared_ptr<State> state_;
};

}  // namespace brivel::runtime::session_testing
