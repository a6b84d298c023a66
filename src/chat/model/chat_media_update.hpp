#pragma once

#include <optional>

#include "chat/model/chat_media_intrinsic_size.hpp"
#include "chat/model/chat_media_state.hpp"
#include "chat/model/chat_media_target.hpp"

namespace brivel::chat {

/// A change of one media part, as the media store reports it when a download starts,
/// finishes or fails: the part's new state and, when known, its natural size.
struct ChatMediaUpdate {
  ChatMediaTarget target;
  ChatMediaState state = ChatMediaState::remotePending({});
  std::optional<ChatMediaIntrinsicSize> intrinsicSize;

  bool operator==(const ChatMediaUpdate&) const = default;
};

}  // namespace brivel::chat
