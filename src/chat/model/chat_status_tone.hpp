#pragma once

namespace brivel::chat {

/// The colour family in which a status line and its rail are drawn.
enum class ChatStatusTone { muted, warning, error };

}  // namespace brivel::chat
