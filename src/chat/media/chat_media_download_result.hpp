#pragma once

#include <optional>
#include <string>

#include "chat/model/chat_media_resource.hpp"

namespace brivel::chat {

/// The outcome of one media download: the body, shared so that the update and the timeline
/// that take it over never copy it, and the media type the server declared, if any.
struct ChatMediaDownloadResult {
  ChatMediaResource::Bytes data;
  std::optional<std::string> mediaType;

  bool operator==(const ChatMediaDownloadResult& other) const {
    const bool sameData = data == other.data || (data && other.data && *data == *other.data);
    return sameData && mediaType == other.mediaType;
  }
};

}  // namespace brivel::chat
