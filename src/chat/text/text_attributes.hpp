#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/text/font_request.hpp"
#include "chat/text/paragraph_style.hpp"
#include "chat/text/placeholder_metrics.hpp"

namespace brivel::chat {

class MarkdownTableLayout;

/// A colour a run takes in place of the row's own, named by meaning so that the view resolves it
/// per appearance: the signed counts of a tool card's status.
enum class TextTint { none, added, removed };

/// The attributes of one run of transcript text. Text never carries a colour: it is drawn in the
/// colour the view sets for the row, or the one it resolves for the run's tint, so an
/// appearance change needs no new layout. The five
/// transcript marks tell the layout which lines are code, rules, quotes and tables.
struct TextAttributes {
  FontRequest font{};
  std::optional<ParagraphStyle> paragraphStyle{};
  /// The link destination as written, when it makes a URL.
  std::optional<std::string> link{};
  bool underline = false;
  bool strikethrough = false;
  bool horizontalRule = false;
  bool codeBlockLine = false;
  bool inlineCode = false;
  bool quoteRail = false;
  std::shared_ptr<const MarkdownTableLayout> markdownTable{};
  /// Set on an object replacement character that reserves a box instead of drawing a glyph.
  std::optional<PlaceholderMetrics> placeholder{};
  TextTint tint = TextTint::none;

  /// Field by field; tables compare by their own equality.
  bool operator==(const TextAttributes& other) const;
};

}  // namespace brivel::chat
