#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace brivel::chat {

class TextLayoutCache;

/// The one thread on which the render engines of the app run their operations, and what they
/// share there. An engine per open transcript with a thread of its own would leave, after a
/// long scroll, the memory its layouts freed in an allocator arena of that thread; sharing one
/// thread keeps it in one arena, and one text layout cache, bounded for the app, serves every
/// transcript instead of one per transcript.
///
/// Made by the app and handed to every host, which hands it to its engine; each engine holds a
/// reference, so the worker outlives them. Tasks run one at a time in the order they were
/// posted. `post` may be called from any thread; textCache() only from tasks on the worker.
class ChatRenderWorker {
 public:
  using Task = std::function<void()>;

  ChatRenderWorker();
  /// Drops the tasks that wait and joins the one that runs.
  ~ChatRenderWorker();
  ChatRenderWorker(const ChatRenderWorker&) = delete;
  ChatRenderWorker& operator=(const ChatRenderWorker&) = delete;

  void post(Task task);

  /// Shared by the measurers of every engine on this worker; touched only by their tasks.
  [[nodiscard]] const std::shared_ptr<TextLayoutCache>& textCache() const noexcept {
    return textCache_;
  }

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> tasks_;  // guarded by mutex_
  const std::shared_ptr<TextLayoutCache> textCache_;
  // Last: joined before the queue it reads goes.
  std::jthread thread_;
};

}  // namespace brivel::chat
