#include "chat/text/qt_text_formats.hpp"

#include <QChar>
#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QGlyphRun>
#include <QTextCharFormat>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chat/text/engine_text.hpp"
#include "chat/text/harfbuzz_font.hpp"
#include "chat/text/qt_font.hpp"
#include "chat/text/shaped_paragraph.hpp"

namespace brivel::chat {
namespace {

// A transcript uses a handful of fonts; the bound only keeps a stream of odd requests from
// growing the store without end.
constexpr std::size_t kCapacity = 64;
// Ink boxes kept over all fonts; more distinct code spans than this start the store over.
constexpr std::size_t kInkBoundsCapacity = 4096;
// Shaped words kept over all fonts (a few hundred bytes each); a reply of distinct tokens (a
// log, numbers) starts the store over rather than growing it.
constexpr std::size_t kShapedWordCapacity = 16384;

// Where no installed font has a glyph, the engine falls back to a box-drawing engine that has no
// family and a pixel size of -1, yet counts as valid; asking it for its family name crashes.
bool isNamedFont(const QRawFont& font) { return font.isValid() && font.pixelSize() > 0; }

}  // namespace

struct QtTextFormats::Store {
  struct FormatKey {
    FontRequest font;
    bool underline = false;
    bool strikethrough = false;
    std::optional<double> placeholderWidth;
    bool operator==(const FormatKey&) const = default;
  };
  std::vector<std::pair<FontRequest, QFont>> fonts;
  std::vector<std::pair<FontRequest, QFontMetricsF>> metrics;
  // A raw font compares by its engine, which it keeps alive.
  std::vector<std::pair<QRawFont, RawFontFacts>> rawFonts;
  std::vector<std::pair<FontRequest, std::optional<FontRequest>>> emojiFonts;
  std::vector<std::pair<FormatKey, QTextCharFormat>> formats;
  std::vector<std::pair<FontRequest, std::unordered_map<std::u16string, QRectF>>> inkBounds;
  std::size_t inkBoundsCount = 0;
  struct Shaping {
    explicit Shaping(const QRawFont& raw) : font(raw) {}
    std::shared_ptr<const RawFontFacts> facts;
    HarfBuzzFont font;
    // Looked up by view, so that a word already shaped costs no copy of its characters.
    struct WordHash {
      using is_transparent = void;
      std::size_t operator()(std::u16string_view word) const {
        return std::hash<std::u16string_view>{}(word);
      }
    };
    std::unordered_map<std::u16string, ShapedText, WordHash, std::equal_to<>> words;
  };
  std::vector<std::pair<FontRequest, std::unique_ptr<Shaping>>> shapings;
  std::size_t shapedWordCount = 0;
  ShapedParagraph paragraph;

  Shaping& shaping(QtTextFormats& owner, const FontRequest& request) {
    for (auto& [key, shaping] : shapings) {
      if (key == request) return *shaping;
    }
    if (shapings.size() >= kCapacity) {
      shapings.clear();
      shapedWordCount = 0;
    }
    const auto raw = QRawFont::fromFont(owner.font(request));
    auto made = std::make_unique<Shaping>(raw);
    made->facts = std::make_shared<const RawFontFacts>(owner.facts(raw));
    return *shapings.emplace_back(request, std::move(made)).second;
  }
};

QtTextFormats::QtTextFormats() : store_(std::make_unique<Store>()) {}

QtTextFormats::~QtTextFormats() = default;

QFont QtTextFormats::font(const FontRequest& request) {
  for (const auto& [key, font] : store_->fonts) {
    if (key == request) return font;
  }
  if (store_->fonts.size() >= kCapacity) store_->fonts.clear();
  return store_->fonts.emplace_back(request, qtFont(request)).second;
}

const QFontMetricsF& QtTextFormats::metrics(const FontRequest& request) {
  for (const auto& [key, metrics] : store_->metrics) {
    if (key == request) return metrics;
  }
  if (store_->metrics.size() >= kCapacity) store_->metrics.clear();
  return store_->metrics.emplace_back(request, QFontMetricsF(font(request))).second;
}

const QtTextFormats::RawFontFacts& QtTextFormats::facts(const QRawFont& font) {
  for (const auto& [raw, facts] : store_->rawFonts) {
    if (raw == font) return facts;
  }
  if (store_->rawFonts.size() >= kCapacity) store_->rawFonts.clear();
  // A font without a name has nothing the drawing thread could open: its glyphs are drawn as
  // missing-glyph boxes, in the room the engine gave them.
  if (!isNamedFont(font)) return store_->rawFonts.emplace_back(font, RawFontFacts{}).second;
  RawFontFacts facts{{font.familyName().toStdString(), font.pixelSize(), font.weight(),
                      font.style() != QFont::StyleNormal},
                     font.ascent(),
                     font.descent(),
                     font.averageCharWidth()};
  return store_->rawFonts.emplace_back(font, std::move(facts)).second;
}

const std::optional<FontRequest>& QtTextFormats::emojiFont(const FontRequest& request) {
  for (const auto& [key, emoji] : store_->emojiFonts) {
    if (key == request) return emoji;
  }
  if (store_->emojiFonts.size() >= kCapacity) store_->emojiFonts.clear();
  // The engine's own choice for a person emoji, which text fonts (unlike the smileys some of
  // them carry) leave to the emoji font.
  QTextLayout probe(QString::fromUtf16(u"\U0001F468"), font(request));
  probe.beginLayout();
  probe.createLine();
  probe.endLayout();
  std::optional<FontRequest> emoji;
  const auto runs = probe.glyphRuns();
  if (runs.size() == 1 && isNamedFont(runs.front().rawFont())) {
    const auto family = runs.front().rawFont().familyName().toStdString();
    if (!family.empty()) emoji = FontRequest{.family = family, .pixelSize = request.pixelSize};
  }
  return store_->emojiFonts.emplace_back(request, std::move(emoji)).second;
}

std::shared_ptr<const QtTextFormats::RawFontFacts> QtTextFormats::facts(
    const FontRequest& request) {
  return store_->shaping(*this, request).facts;
}

const ShapedText& QtTextFormats::shape(const FontRequest& request, std::u16string_view text) {
  auto& shaping = store_->shaping(*this, request);
  if (const auto found = shaping.words.find(text); found != shaping.words.end())
    return found->second;
  if (store_->shapedWordCount >= kShapedWordCapacity) {
    for (auto& entry : store_->shapings) entry.second->words.clear();
    store_->shapedWordCount = 0;
  }
  ++store_->shapedWordCount;
  return shaping.words.emplace(std::u16string(text), shaping.font.shape(text)).first->second;
}

double QtTextFormats::rightOverhang(const FontRequest& request, std::uint32_t glyph) {
  return store_->shaping(*this, request).font.rightOverhang(glyph);
}

ShapedParagraph& QtTextFormats::paragraphBuffers() { return store_->paragraph; }

QRectF QtTextFormats::inkBounds(const FontRequest& request, std::u16string_view text) {
  auto font = std::find_if(store_->inkBounds.begin(), store_->inkBounds.end(),
                           [&](const auto& entry) { return entry.first == request; });
  std::u16string key(text);
  if (font != store_->inkBounds.end()) {
    if (const auto found = font->second.find(key); found != font->second.end()) return found->second;
  }
  // Set as the line sets it: a control character measured as it stands would get a box's ink
  // or none by what the engine met before.
  const auto prepared = engineText(text);
  const QString string(reinterpret_cast<const QChar*>(prepared.data()),
                       static_cast<qsizetype>(prepared.size()));
  const QRectF bounds = metrics(request).tightBoundingRect(string);
  if (store_->inkBoundsCount >= kInkBoundsCapacity) {
    store_->inkBounds.clear();
    store_->inkBoundsCount = 0;
    font = store_->inkBounds.end();
  }
  if (font == store_->inkBounds.end()) {
    font = store_->inkBounds.insert(store_->inkBounds.end(), {request, {}});
  }
  font->second.emplace(std::move(key), bounds);
  ++store_->inkBoundsCount;
  return bounds;
}

QTextCharFormat QtTextFormats::format(const TextAttributes& attributes) {
  const Store::FormatKey wanted{attributes.font, attributes.underline, attributes.strikethrough,
                         attributes.placeholder
                             ? std::optional<double>(attributes.placeholder->width)
                             : std::nullopt};
  for (const auto& [key, format] : store_->formats) {
    if (key == wanted) return format;
  }
  QTextCharFormat format;
  const QFont qFont = font(wanted.font);
  format.setFont(qFont, QTextCharFormat::FontPropertiesAll);
  format.setFontUnderline(wanted.underline);
  format.setFontStrikeOut(wanted.strikethrough);
  if (wanted.placeholderWidth) {
    const double spaceWidth = metrics(wanted.font).horizontalAdvance(QChar(kNoBreakSpace));
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(*wanted.placeholderWidth - spaceWidth);
  }
  if (store_->formats.size() >= kCapacity) store_->formats.clear();
  return store_->formats.emplace_back(wanted, format).second;
}

}  // namespace brivel::chat
