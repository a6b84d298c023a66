#pragma once

#include <variant>

#include "chat/rows/chat_row_id.hpp"

namespace brivel::chat {

/// Where in the viewport a row is brought to.
enum class ChatScrollPosition { top, center, bottom };

/// Which edge of a row stays in place.
enum class ChatAnchorEdge { top, bottom };

/// The row the view keeps in place across a change: a named row by one of its edges, the
/// lowest row on screen (the newest visible) or the highest (the oldest visible).
struct ChatSavingSide {
  struct Around {
    ChatRowID id;
    ChatAnchorEdge edge = ChatAnchorEdge::top;
    bool operator==(const Around&) const = default;
  };
  struct Lower {
    bool operator==(const Lower&) const = default;
  };
  struct Upper {
    bool operator==(const Upper&) const = default;
  };

  std::variant<Around, Lower, Upper> value;

  static ChatSavingSide around(ChatRowID id, ChatAnchorEdge edge) { return {Around{std::move(id), edge}}; }
  static ChatSavingSide lower() { return {Lower{}}; }
  static ChatSavingSide upper() { return {Upper{}}; }
  bool operator==(const ChatSavingSide&) const = default;
};

/// A scroll request that travels from the producer through the engine into a change set: show
/// the end, bring a row to a place in the viewport, or keep what is visible in place. A plain
/// value; a request whose row is not in the list leaves the scroll position alone.
struct ChatScrollState {
  struct Bottom {
    bool animated = false;
    bool operator==(const Bottom&) const = default;
  };
  /// `inset` points from the place: below the viewport's top or middle, above its bottom.
  struct Item {
    ChatRowID id;
    ChatScrollPosition position = ChatScrollPosition::top;
    bool animated = false;
    double inset = 0;
    bool operator==(const Item&) const = default;
  };
  struct SaveVisible {
    ChatSavingSide side;
    bool animated = false;
    bool operator==(const SaveVisible&) const = default;
  };
  /// The start of the content: a reader who jumped to the top while earlier pages come in.
  struct Top {
    bool operator==(const Top&) const = default;
  };

  std::variant<Bottom, Item, SaveVisible, Top> value;

  static ChatScrollState bottom(bool animated) { return {Bottom{animated}}; }
  static ChatScrollState item(ChatRowID id, ChatScrollPosition position, bool animated,
                              double inset) {
    return {Item{std::move(id), position, animated, inset}};
  }
  static ChatScrollState saveVisible(ChatSavingSide side, bool animated) {
    return {SaveVisible{std::move(side), animated}};
  }
  static ChatScrollState top() { return {Top{}}; }
  bool operator==(const ChatScrollState&) const = default;
};

}  // namespace brivel::chat
