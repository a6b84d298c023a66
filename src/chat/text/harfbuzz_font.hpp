#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "chat/text/shaped_text.hpp"

class QRawFont;

namespace brivel::chat {

/// HarfBuzz over the tables of one platform font, with the platform engine's own glyph advances,
/// so that it shapes left-to-right text to the glyphs and positions the platform's text layout
/// gives. Shaping a word this way skips the layout's itemizing, line set-up and glyph copying.
/// Holds Qt font objects: used by the thread that made it only.
class HarfBuzzFont {
 public:
  explicit HarfBuzzFont(const QRawFont& font);
  ~HarfBuzzFont();
  HarfBuzzFont(const HarfBuzzFont&) = delete;
  HarfBuzzFont& operator=(const HarfBuzzFont&) = delete;

  [[nodiscard]] ShapedText shape(std::u16string_view text);
  /// How far the glyph's ink reaches past its advance in whole pixels, as the engine's line
  /// breaking measures it; 0 when it stays inside.
  [[nodiscard]] double rightOverhang(std::uint32_t glyph);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brivel::chat
