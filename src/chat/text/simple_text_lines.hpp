#pragma once

#include <optional>
#include <stop_token>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_layout_line.hpp"

namespace brivel::chat {

class QtTextFormats;

/// Breaks `paragraph` (its closing line break, when it has one, ends the last line and draws
/// nothing) into lines of at most `firstWidth` (the first) and `width` (the others) with
/// shaping by word and line breaking of its own, for text in
/// scripts that set glyph by glyph left to right (Latin, Greek, Cyrillic, their punctuation and
/// symbols) and emoji. The lines are those the platform's text engine makes: breaks at its break
/// opportunities, glyphs, carets, metrics and ink alike. Emoji, with their joiners, presentation
/// selectors and the symbols joined into their sequences (or followed by a selector), are set in
/// the font the engine falls back to for emoji (where the engine would take a text font's plain
/// glyph for some and break a sequence apart), and a word is cut only between
/// user-perceived characters, or between the glyphs of one that is wider than a line, so a run
/// of joined emoji costs its length and stays within the column. Lines are unplaced: origin 0,
/// the fonts' own ascent, ink from the origin x and the baseline. Nothing when the text needs the
/// engine: another script, a combining mark, a control character or tab, a placeholder other
/// than a run of spacers, or a character its font has no glyph for. Once `stop` is requested it
/// gives up between words and lines, throwing CancellationError.
[[nodiscard]] std::optional<std::vector<TextLayoutLine>> simpleTextLines(
    const AttributedString& paragraph, double firstWidth, double width, QtTextFormats& formats,
    const std::stop_token& stop = {});
/// The widest of the lines simpleTextLines makes at `width` on every line, found without their
/// glyphs, carets and ink; nothing where simpleTextLines gives nothing.
[[nodiscard]] std::optional<double> simpleTextWidth(const AttributedString& paragraph, double width,
                                                    QtTextFormats& formats);

}  // namespace brivel::chat
