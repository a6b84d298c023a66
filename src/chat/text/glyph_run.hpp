#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chat/text/text_attributes.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// Names a concrete font (after fallback) so that the thread that draws can open its own
/// instance of it; font objects themselves never leave the thread that laid the text out.
struct FontKey {
  std::string family;
  double pixelSize = 0;
  int weight = 400;
  bool italic = false;
  bool operator==(const FontKey&) const = default;
};

/// Glyphs of one font on one line, as plain data. Positions are relative to the line's origin x
/// and its baseline (y downward).
struct GlyphRun {
  FontKey font;
  std::vector<std::uint32_t> glyphs;
  std::vector<GlyphPosition> positions;
  bool underline = false;
  bool strikeOut = false;
  /// Where an underline or a strike-through line ends, from the line's origin x.
  double decorationEnd = 0;
  /// The tint of the characters the run draws.
  TextTint tint = TextTint::none;
  bool operator==(const GlyphRun&) const = default;
};

}  // namespace brivel::chat
