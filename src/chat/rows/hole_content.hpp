#pragma once

#include <string>

#include "chat/model/history_hole_edge.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// What a history hole row shows: the edge of the loaded history it stands for and its title
/// laid out at the row width. An immutable value.
struct HoleContent {
  HistoryHoleEdge edge = HistoryHoleEdge::top;
  std::string title;
  TextLayout labelLayout;

  bool operator==(const HoleContent&) const = default;
};

}  // namespace brivel::chat
