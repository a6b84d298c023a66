/*
 * Derives the resource a media state offers and hashes the state. Both go by the variant's active
 * alternative: which() names it and getIf reaches its payload.
 */
#include "chat/model/chat_media_state.hpp"

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

std::optional<ChatMediaResource> ChatMediaState::resource() const {
  // The getIf results are dereferenced untested, which holds because Case lists its values in the
  // order of the variant's alternatives: index 1 is both downloading and Downloading. Reordering
  // one list alone would yield null here.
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

std::size_t std::hash<brivel::chat::ChatMediaState>::operator()(
    const brivel::chat::ChatMediaState& value) const {
  using State = brivel::chat::ChatMediaState;
  brivel::chat::ChatHasher hasher;
  // Without the case, available, decoding and ready would hash alike for the same resource. At
  // most one of the branches below then adds a payload.
  hasher.combine(value.which());
  if (const auto* pending = value.getIf<State::RemotePending>()) hasher.combine(pending->url);
  if (const auto* downloading = value.getIf<State::Downloading>()) {
    hasher.combine(downloading->url).combine(downloading->progress);
  }
  if (const auto* available = value.getIf<State::Available>()) hasher.combine(available->resource);
  if (const auto* decoding = value.getIf<State::Decoding>()) hasher.combine(decoding->resource);
  if (const auto* ready = value.getIf<State::Ready>()) hasher.combine(ready->resource);
  if (const auto* failed = value.getIf<State::Failed>()) {
    hasher.combine(failed->message).combine(failed->resource);
  }
  return hasher.finish();
}
