#include "chat/rows/chat_render_worker.hpp"

#include <utility>

#include "chat/text/text_layout_cache.hpp"

namespace brivel::chat {

ChatRenderWorker::ChatRenderWorker()
    : textCache_(std::make_shared<TextLayoutCache>()),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

// The stop request ends the wait; the jthread joins before the queue goes.
ChatRenderWorker::~ChatRenderWorker() = default;

void ChatRenderWorker::post(Task task) {
  {
    std::scoped_lock lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ChatRenderWorker::run(std::stop_token stop) {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); }) || stop.stop_requested()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace brivel::chat
