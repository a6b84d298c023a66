#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "chat/text/font_request.hpp"
#include "chat/text/glyph_run.hpp"
#include "chat/text/shaped_text.hpp"
#include "chat/text/text_attributes.hpp"

class QFont;
class QFontMetricsF;
class QRawFont;
class QRectF;
class QTextCharFormat;

namespace brivel::chat {

struct ShapedParagraph;

/// What a spacer's object replacement character becomes for the platform's text engine: a
/// no-break space, stretched to the spacer's width by letter spacing.
inline constexpr char16_t kNoBreakSpace = u'\u00A0';

/// The platform fonts and character formats of the attribute sets one thread lays out, each made
/// once: a font made afresh for every run is resolved against the font database again, which
/// costs more than shaping the run. Qt text objects belong to the thread that made them, so an
/// instance is used by one thread only.
class QtTextFormats {
 public:
  QtTextFormats();
  ~QtTextFormats();
  QtTextFormats(const QtTextFormats&) = delete;
  QtTextFormats& operator=(const QtTextFormats&) = delete;

  [[nodiscard]] QFont font(const FontRequest& request);
  /// The metrics of the request's font; valid until the next call.
  [[nodiscard]] const QFontMetricsF& metrics(const FontRequest& request);
  /// What the layout records of a concrete font a glyph run uses: its name for the drawing
  /// thread and the metrics that bound its ink.
  struct RawFontFacts {
    FontKey key;
    double ascent = 0;
    double descent = 0;
    double averageCharWidth = 0;
  };
  /// The facts of a glyph run's font; valid until the next call. A font the engine has no name
  /// for (its box-drawing fallback where no installed font has the glyphs) gets an empty key and
  /// no metrics.
  [[nodiscard]] const RawFontFacts& facts(const QRawFont& font);
  /// The facts of the font the request resolves to for text it has glyphs for; shared, so that
  /// a layout holds them without copying the family name.
  [[nodiscard]] std::shared_ptr<const RawFontFacts> facts(const FontRequest& request);
  /// The font the engine falls back to for emoji in the request's font, as a request of its own
  /// at the same size; nothing when no installed font is named for them.
  [[nodiscard]] const std::optional<FontRequest>& emojiFont(const FontRequest& request);
  /// `text` shaped alone in the request's font, left to right, without fallback fonts. Prose
  /// repeats its words, so each word is shaped once; valid until the next call.
  [[nodiscard]] const ShapedText& shape(const FontRequest& request, std::u16string_view text);
  /// How far a glyph of the request's font reaches past its advance, as line breaking counts it.
  [[nodiscard]] double rightOverhang(const FontRequest& request, std::uint32_t glyph);
  /// The buffers the word-by-word path fills for each paragraph it lays out, kept for the next.
  [[nodiscard]] ShapedParagraph& paragraphBuffers();
  /// The ink box of `text` set alone in the request's font, from its pen start and baseline.
  /// Inline code spans repeat (names, commands), and each box costs a shaping of its own.
  [[nodiscard]] QRectF inkBounds(const FontRequest& request, std::u16string_view text);
  /// The character format of a run: its font, underline and strike-through, and for a spacer
  /// the letter spacing that stretches its one no-break space to the box's width.
  [[nodiscard]] QTextCharFormat format(const TextAttributes& attributes);

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace brivel::chat
