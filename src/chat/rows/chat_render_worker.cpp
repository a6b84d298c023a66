/*
 * Makes the text cache before the queue whose tasks use it.
 */
#include "chat/rows/chat_render_worker.hpp"

#include "chat/text/text_layout_cache.hpp"

namespace brivel::chat {

ChatRenderWorker::ChatRenderWorker()
    : textCache_(std::make_shared<TextLayoutCache>()),
      queue_(runtime::BackgroundQueue::Posted::drop) {}

}  // namespace brivel::chat
