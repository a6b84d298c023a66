#pragma once

#include <string_view>

namespace brivel::chat {

/// The side of the transcript beyond which unloaded history lies.
enum class HistoryHoleEdge { top, bottom };

/// "top" or "bottom".
[[nodiscard]] constexpr std::string_view toString(HistoryHoleEdge edge) {
  return edge == HistoryHoleEdge::top ? "top" : "bottom";
}

}  // namespace brivel::chat
