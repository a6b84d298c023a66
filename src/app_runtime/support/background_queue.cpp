#include "app_runtime/support/background_queue.hpp"

#include <system_error>
#include <utility>

namespace brivel::runtime {

BackgroundQueue::~BackgroundQueue() {
  if (atDestruction_ != Posted::drop) return;
  std::deque<Task> dropped;
  {
    std::scoped_lock lock(mutex_);
    dropped.swap(tasks_);
  }
  // Destroyed here, out of the lock: what a task holds may post again as it goes.
}

void BackgroundQueue::post(Task task) {
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) {
    try {
      worker_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    } catch (const std::system_error&) {
      // No thread to be had (the process's limit reached): the task runs here, in order, as
      // nothing was queued before it, rather than being lost or thrown back at a caller that
      // may be a destructor.
      lock.unlock();
      task();
      return;
    }
  }
  tasks_.push_back(std::move(task));
  lock.unlock();
  wake_.notify_one();
}

void BackgroundQueue::run(const std::stop_token& stop) {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
      // Posted while the queue was being destroyed (the destructor took the ones before).
      if (stop.stop_requested() && atDestruction_ == Posted::drop) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace brivel::runtime
