#pragma once

#include <memory>

#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

class MarkdownTableLayout;

/// A block ornament of rendered markdown that the view paints behind the text, in layout
/// coordinates.
struct TextLayoutDecoration {
  enum class Kind { codeBackground, inlineCodeBackground, horizontalRule, quoteRail, table };

  Kind kind = Kind::codeBackground;
  RectF rect;
  /// Set for `table` only.
  std::shared_ptr<const MarkdownTableLayout> table;

  bool operator==(const TextLayoutDecoration& other) const;
};

}  // namespace brivel::chat
