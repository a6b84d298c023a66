/*
 * Binary-searches glyphs by cluster, so they must stay in ascending cluster order; past the last,
 * returns glyphs.size().
 */
#include "chat/text/shaped_paragraph.hpp"

#include <algorithm>

namespace brivel::chat {

std::size_t ShapedParagraph::glyphAt(int index) const {
  return static_cast<std::size_t>(std::ranges::lower_bound(glyphs, index, {}, &Glyph::cluster) -
                                  glyphs.begin());
}

}  // namespace brivel::chat
