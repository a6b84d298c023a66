#pragma once

namespace brivel::chat {

/// Who wrote a transcript text.
enum class ChatRole { user, assistant, system, tool };

}  // namespace brivel::chat
