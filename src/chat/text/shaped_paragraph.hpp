#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/text/font_request.hpp"
#include "chat/text/qt_text_formats.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// A paragraph of simple text shaped word by word, as line breaking and line making read it.
/// A thread that lays out keeps one and refills it for every paragraph, so that a text of many
/// short paragraphs (a log) does not allocate these buffers anew for each.
struct ShapedParagraph {
  /// A stretch shaped as one: a word (with the spaces after it) within a run of one attribute
  /// set, or a spacer.
  struct Piece {
    int start = 0;
    int end = 0;
    std::size_t font = 0;
    bool underline = false;
    bool strikeOut = false;
    TextTint tint = TextTint::none;
    [[nodiscard]] bool drawsLike(const Piece& other) const {
      return font == other.font && underline == other.underline && strikeOut == other.strikeOut &&
             tint == other.tint;
    }
  };
  /// What line breaking needs of each index of the paragraph.
  struct Unit {
    /// The caret were the paragraph set on one line; a line's carets are these less the caret
    /// of its start.
    double pen = 0;
    /// Where a word too long for a line may be cut: before a cluster.
    bool clusterStart = false;
    bool breakBefore = false;
    /// Before a user-perceived character; a word is cut only here unless one such character is
    /// wider than a line (a long sequence of emoji joined into one).
    bool graphemeStart = true;
    /// Set in the emoji font.
    bool emoji = false;
  };
  struct Glyph {
    std::uint32_t index = 0;
    int cluster = 0;
    std::uint32_t piece = 0;
    PointF position;
  };

  std::vector<Unit> units;
  std::vector<Piece> pieces;
  std::vector<FontRequest> requests;
  std::vector<std::shared_ptr<const QtTextFormats::RawFontFacts>> fonts;
  std::vector<Glyph> glyphs;
  /// The text as the engine's line breaking reads it, and room for its analysis.
  std::u16string breakingText;
  std::vector<unsigned char> breakAnalysis;

  /// Paragraphs up to this many units keep their buffers' room for the next; a longer one
  /// gives it back, so that one huge paragraph does not hold its memory for the thread's life.
  static constexpr std::size_t kKeptLength = std::size_t{1} << 14;

  /// Empties the buffers, keeping their room, for a paragraph of `length` units.
  void reset(std::size_t length) {
    units.assign(length + 1, {});
    pieces.clear();
    requests.clear();
    fonts.clear();
    glyphs.clear();
  }
  /// Gives the room back after a paragraph longer than `kKeptLength`.
  void trim() {
    if (units.size() > kKeptLength + 1) *this = ShapedParagraph{};
  }
  [[nodiscard]] double pen(int index) const { return units[static_cast<std::size_t>(index)].pen; }
  /// The first glyph of the cluster at `index` or after it.
  [[nodiscard]] std::size_t glyphAt(int index) const;
};

}  // namespace brivel::chat
