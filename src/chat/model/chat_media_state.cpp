#include "chat/model/chat_media_state.hpp"

namespace brivel::chat {

std::optional<ChatMediaResource> ChatMediaState::resource() const {
  switch (which()) {
    case Case::remotePending:
      return ChatMediaResource::url(getIf<RemotePending>()->url);
    case Case::downloading:
      return ChatMediaResource::url(getIf<Downloading>()->url);
    case Case::available:
      return getIf<Available>()->resource;
    case Case::decoding:
      return getIf<Decoding>()->resource;
    case Case::ready:
      return getIf<Ready>()->resource;
    case Case::failed:
      return getIf<Failed>()->resource;
  }
  return std::nullopt;
}

}  // namespace brivel::chat
