#pragma once

#include <string>
#include <string_view>

namespace brivel::chat {

/// What the platform's text engine is given in place of `text`: as many units, so that every
/// index names the same character.
///
/// Control characters but the tab become word joiners: they draw nothing, and left to the
/// engine the first one a font meets sends it through the fallback fonts and gets a box's
/// width, later ones none, so a text would lay out by what was laid out before it.
///
/// A character with a long run of characters joined to it (combining marks, selectors, format
/// and bidi controls, conjoining jamo, whatever else the grapheme rules join to the character
/// before, such as a Thai vowel or a halfwidth sound mark, consonants joined by viramas or
/// emoji by joiners) is one cluster to the engine, which it can neither break nor measure but
/// in time growing with the square of its length. Such a run is cut after `kMaxJoinedCodePoints` code points: from there
/// on, a character that takes no room becomes a zero-width space (the marks past the bound of
/// a letter buried under them are not drawn), and one that does starts a piece of its own, the
/// character at the cut becoming that space, so no piece is wider than that many characters.
/// Runs within the bound, which every written language and emoji sequence keeps to, are left
/// as they are.
[[nodiscard]] std::u16string engineText(std::u16string_view text);

/// The longest run of joined code points, its base included, the engine is given.
inline constexpr int kMaxJoinedCodePoints = 16;

}  // namespace brivel::chat
