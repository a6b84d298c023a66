#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/ai/auth_storage_protocol.hpp"
#include "app_runtime/support/main_executor.hpp"

// The benchmark's thread as the app's main thread: tasks posted from any thread wait in a
// queue that the benchmark drains.
namespace brivel::bench {

class BenchMainQueue {
 public:
  [[nodiscard]] runtime::MainExecutor executor() const {
    return runtime::MainExecutor([state = state_](runtime::MainExecutor::Task task) {
      {
        std::scoped_lock lock(state->mutex);
        state->tasks.push_back(std::move(task));
      }
      state->posted.notify_all();
    });
  }

  /// Runs tasks as they arrive until `isDone` holds.
  void runUntil(const std::function<bool()>& isDone) {
    while (!isDone()) {
      std::unique_lock lock(state_->mutex);
      state_->posted.wait(lock, [this] { return !state_->tasks.empty(); });
      auto task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
      lock.unlock();
      task();
    }
  }

  void drain() {
    while (true) {
      runtime::MainExecutor::Task task;
      {
        std::scoped_lock lock(state_->mutex);
        if (state_->tasks.empty()) return;
        task = std::move(state_->tasks.front());
        state_->tasks.pop_front();
      }
      task();
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<runtime::MainExecutor::Task> tasks;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// A credential store that holds no key.
class NoKeys final : public agent::AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return std::nullopt; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

}  // namespace brivel::bench
