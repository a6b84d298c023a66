#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app_runtime/support/background_queue.hpp"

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
/// posted; destroying the worker drops the tasks that wait (they lay out transcripts no one
/// shows any more, and the app's quit must not wait for them) and joins the one that runs. `post`
/// may be called from any thread; textCache() only from tasks on the worker.
class ChatRenderWorker {
 public:
  using Task = std::function<void()>;

  ChatRenderWorker();

  void post(Task task) { queue_.post(std::move(task)); }

  /// Shared by the measurers of every engine on this worker; touched only by their tasks.
  [[nodiscard]] const std::shared_ptr<TextLayoutCache>& textCache() const noexcept {
    return textCache_;
  }

 private:
  const std::shared_ptr<TextLayoutCache> textCache_;
  // Last: its thread is joined before the cache its tasks use goes.
  runtime::BackgroundQueue queue_;
};

}  // namespace brivel::chat
