#include "chat/view/tool_diff_renderer.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/text/chat_theme.hpp"
#include "chat/text/engine_text.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/qt_font.hpp"
#include "chat/view/recording_paint_device.hpp"

namespace brivel::chat {
namespace {

using Kind = EditDiffRow::Kind;

// Four rows of 16 points below 5 points of padding, 200 wide.
EditDiffContent fourRows() {
  EditDiffContent diff;
  diff.rows = {{Kind::added, "1", "added"},
               {Kind::removed, "2", "removed"},
               {Kind::context, "3", "context"},
               {Kind::skipped, std::nullopt, "..."}};
  diff.addedCount = 1;
  diff.removedCount = 1;
  diff.width = 200;
  diff.lineHeight = 16;
  diff.verticalPadding = 5;
  diff.height = 5 * 2 + 4 * 16;
  diff.lineNumberColumnWidth = 18;
  diff.gutterWidth = 8;
  return diff;
}

constexpr int kImageWidth = 240;

void draw(const EditDiffContent& diff, QPainter& painter, const QRectF& band) {
  VisibleLineCache lines;
  ToolDiffRenderer(diff, ToolDiffRenderer::Palette::forAppearance(Appearance::light),
                   qtFont(ChatTheme::Font::toolDiff()), lines)
      .draw(painter, band);
}

// The diff drawn over the band from `top` to `bottom` reaching `right`, in an image as wide as
// the card.
QImage render(const EditDiffContent& diff, double top, double bottom, double right = kImageWidth,
              int imageWidth = kImageWidth) {
  QImage image(imageWidth, static_cast<int>(diff.height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  draw(diff, painter, QRectF(0, top, right, bottom - top));
  return image;
}

// Keeps the text a painting hands to the paint engine; draws nothing.
class TextRecorder : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override {
    texts.push_back(item.text());
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  [[nodiscard]] Type type() const override { return QPaintEngine::User; }

  std::vector<QString> texts;
};

using TextRecordingDevice = testing::RecordingPaintDevice<TextRecorder>;

TEST(ToolDiffRenderer, TintsChangedRowsAndMarksEveryRowAtItsEdge) {
  testing::ensureApplication();
  const auto diff = fourRows();
  const auto image = render(diff, 0, diff.height);
  const auto middle = [](int row) { return 5 + row * 16 + 8; };
  // The 2-point bar at the left edge: green, red, then a faint grey for unchanged rows.
  const QColor addedBar = image.pixelColor(1, middle(0));
  const QColor removedBar = image.pixelColor(1, middle(1));
  const QColor contextBar = image.pixelColor(1, middle(2));
  EXPECT_GT(addedBar.green(), addedBar.red() + 60);
  EXPECT_GT(removedBar.red(), removedBar.green() + 60);
  EXPECT_EQ(contextBar.red(), contextBar.green());
  EXPECT_LT(contextBar.red(), 255);
  EXPECT_EQ(image.pixelColor(2, middle(2)), QColor(Qt::white));
  // Changed rows are tinted across the whole width, and no further.
  const QColor addedBand = image.pixelColor(190, middle(0));
  EXPECT_GT(addedBand.green(), addedBand.red());
  EXPECT_EQ(image.pixelColor(210, middle(0)), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(190, middle(2)), QColor(Qt::white));
  // The padding above the first row stays untouched.
  EXPECT_EQ(image.pixelColor(1, 2), QColor(Qt::white));
}

// The widest line number, right-aligned in its column, starts past the accent bar at the row's
// left edge, however many digits it has: a long file's numbers have five or more.
TEST(ToolDiffRenderer, NumbersStartClearOfTheAccentBar) {
  testing::ensureApplication();
  for (const int lines : {9, 99'999, 1'000'000}) {
    SCOPED_TRACE(lines);
    // Blank lines but the last, which alone is kept, under the file's last line number.
    const auto numbered = EditDiffContent::addedOnly(
        std::string(static_cast<std::size_t>(lines - 1), '\n') + "x", 1, 1'000, kImageWidth,
        ChatTheme::Font::toolDiff());
    ASSERT_TRUE(numbered);
    auto unnumbered = *numbered;
    for (auto& row : unnumbered.rows) row.lineNumber.reset();
    const auto withNumbers = render(*numbered, 0, numbered->height);
    const auto without = render(unnumbered, 0, unnumbered.height);
    for (int y = 0; y < withNumbers.height(); ++y) {
      for (int x = 0; x < static_cast<int>(ToolDiffRenderer::accentWidth); ++x) {
        ASSERT_EQ(withNumbers.pixelColor(x, y), without.pixelColor(x, y)) << x << ", " << y;
      }
    }
  }
}

// The card view goes on drawing with the painter after the diff: its pen, brush, font, clip and
// transform stay as they were, the transform not the identity here.
TEST(ToolDiffRenderer, LeavesThePaintersStateAsItWas) {
  testing::ensureApplication();
  const auto diff = fourRows();
  QImage image(kImageWidth, static_cast<int>(diff.height) + 20,
               QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  QFont font("DejaVu Serif", 23);
  font.setItalic(true);
  painter.setFont(font);
  painter.setPen(QPen(Qt::magenta, 3));
  painter.setBrush(Qt::cyan);
  painter.translate(4, 9);
  painter.scale(1, 0.5);
  painter.setClipRect(QRectF(0, 0, 150, 40));
  const auto transform = painter.transform();
  const auto clip = painter.clipBoundingRect();
  draw(diff, painter, QRectF(0, 0, kImageWidth, diff.height));
  EXPECT_EQ(painter.font(), font);
  EXPECT_EQ(painter.pen(), QPen(Qt::magenta, 3));
  EXPECT_EQ(painter.brush(), QBrush(Qt::cyan));
  EXPECT_EQ(painter.transform(), transform);
  EXPECT_TRUE(painter.hasClipping());
  EXPECT_EQ(painter.clipBoundingRect(), clip);
}

// Each appearance resolves its own colours; the bands and bars take the same alphas in both
// (faint bands, strong bars, a faint bar for unchanged rows), in place of their colours' own.
TEST(ToolDiffRenderer, EachAppearanceHasItsOwnColoursAtTheSameAlphas) {
  testing::ensureApplication();
  const auto light = ToolDiffRenderer::Palette::forAppearance(Appearance::light);
  const auto dark = ToolDiffRenderer::Palette::forAppearance(Appearance::dark);
  const struct {
    const char* name;
    QColor ToolDiffRenderer::Palette::*colour;
    double alpha;
  } colours[] = {
      {"added fill", &ToolDiffRenderer::Palette::addedFill, 0.06},
      {"removed fill", &ToolDiffRenderer::Palette::removedFill, 0.06},
      {"added accent", &ToolDiffRenderer::Palette::addedAccent, 0.7},
      {"removed accent", &ToolDiffRenderer::Palette::removedAccent, 0.7},
      {"context accent", &ToolDiffRenderer::Palette::contextAccent, 0.18},
      {"line number", &ToolDiffRenderer::Palette::lineNumber, -1},
      {"code", &ToolDiffRenderer::Palette::code, -1},
      {"skipped", &ToolDiffRenderer::Palette::skipped, -1},
  };
  for (const auto& colour : colours) {
    SCOPED_TRACE(colour.name);
    const auto& inLight = light.*colour.colour;
    const auto& inDark = dark.*colour.colour;
    if (colour.alpha > 0) {
      EXPECT_NEAR(inLight.alphaF(), colour.alpha, 0.005);
      EXPECT_EQ(inLight.alpha(), inDark.alpha());
    }
    EXPECT_NE(inLight.rgb(), inDark.rgb());
  }
  // The text stays readable on each appearance's background: light on dark, dark on light.
  EXPECT_LT(light.code.lightness(), dark.code.lightness());
}

TEST(ToolDiffRenderer, DrawsOnlyTheRowsThatMeetTheBand) {
  testing::ensureApplication();
  const auto diff = fourRows();
  // The third row lies from 37 to 53.
  const auto image = render(diff, 37, 53);
  EXPECT_EQ(image.pixelColor(1, 13), QColor(Qt::white));
  EXPECT_NE(image.pixelColor(1, 45), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(1, 61), QColor(Qt::white));
}

// A row's control characters (escapes and bells of captured output) draw nothing, where left
// to the engine the first would draw a fallback font's box.
TEST(ToolDiffRenderer, ControlCharactersInARowDrawNothing) {
  testing::ensureApplication();
  auto diff = fourRows();
  diff.rows = {{Kind::context, "1", "\x1B\x07\x08\x01\x1B\x7F"}, {Kind::context, "2", "xxxxxx"}};
  diff.height = 5 * 2 + 2 * 16;
  const auto image = render(diff, 0, diff.height);
  const auto inked = [&](int row) {
    for (int y = 5 + row * 16; y < 5 + (row + 1) * 16; ++y) {
      for (int x = static_cast<int>(diff.codeX()); x < image.width(); ++x) {
        if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(inked(0));
  EXPECT_TRUE(inked(1));
}

// Keeps where a painting puts each text and how wide it is; draws nothing.
class PlacedTextRecorder : public TextRecorder {
 public:
  struct Placed {
    QString text;
    double x = 0;
    double width = 0;
  };
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    placed.push_back({item.text(), at.x(), item.width()});
  }

  std::vector<Placed> placed;
};

// Numbers end at their column's right edge whatever their length; every row's text starts at
// the code column, numbered or not; a skipped row shows its marker and never a number.
TEST(ToolDiffRenderer, NumbersEndAtTheirColumnAndTextsStartAtTheCodeColumn) {
  testing::ensureApplication();
  auto diff = fourRows();
  diff.horizontalPadding = 3;
  diff.lineNumberColumnWidth = 30;
  diff.rows = {{Kind::context, "7", "seven"},
               {Kind::added, "777", "x"},
               {Kind::removed, std::nullopt, "no number"},
               {Kind::skipped, "4", "..."}};
  testing::RecordingPaintDevice<PlacedTextRecorder> device;
  {
    QPainter painter(&device);
    draw(diff, painter, QRectF(0, 0, kImageWidth, diff.height));
  }
  const double columnEnd = diff.lineNumberX() + diff.lineNumberColumnWidth;
  std::vector<QString> numbers;
  std::vector<QString> texts;
  for (const auto& placed : device.recorder.placed) {
    SCOPED_TRACE(placed.text.toStdString());
    if (placed.x < diff.codeX()) {
      numbers.push_back(placed.text);
      // Its width rounded up to a whole point is what is taken from the column's end.
      EXPECT_LE(placed.x + placed.width, columnEnd);
      EXPECT_GT(placed.x + placed.width, columnEnd - 1);
    } else {
      texts.push_back(placed.text);
      EXPECT_EQ(placed.x, diff.codeX());
    }
  }
  EXPECT_EQ(numbers, (std::vector<QString>{"7", "777"}));
  EXPECT_EQ(texts, (std::vector<QString>{"seven", "x", "no number", "..."}));
}

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// Numbered words of a right-to-left script, each of two letters of `letters` (UTF-8, two bytes
// a letter) and a space.
std::string rightToLeftWords(std::string_view letters, int count) {
  const auto letterCount = static_cast<int>(letters.size() / 2);
  std::string text;
  for (int word = 0; word < count; ++word) {
    text += letters.substr(static_cast<std::size_t>(word % letterCount) * 2, 2);
    text += letters.substr(static_cast<std::size_t>(word / letterCount % letterCount) * 2, 2);
    text += letters.substr(static_cast<std::size_t>((word + 3) % letterCount) * 2, 2);
    text += ' ';
  }
  return text;
}

constexpr std::string_view kHebrewLetters =
    "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DB\u05DC\u05DE\u05E0"
    "\u05E1\u05E2\u05E4\u05E6\u05E7\u05E8\u05E9\u05EA";
constexpr std::string_view kArabicLetters =
    "\u0628\u062A\u062B\u062C\u062D\u062E\u0633\u0634\u0635\u0636\u0637\u0638\u0639\u063A"
    "\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u064A";

// A row of a minified file costs what the card's width shows, not its length, whatever the
// line holds: each paint hands the painter at most about as many characters as the narrowest
// could fill the band with.
TEST(ToolDiffRenderer, HandsThePainterOnlyWhatCanShow) {
  testing::ensureApplication();
  auto diff = fourRows();
  const struct {
    const char* name;
    std::string text;
  } lines[] = {
      {"ascii", repeated("{\"key\":[1,2,3]},", 1'000'000)},
      {"ideographs", repeated("\u4E2D\u6587", 1'000'000)},
      {"marks under one letter", "a" + repeated("\u0301", 1'000'000)},
      {"control characters", repeated("\x01", 1'000'000)},
      {"text after a million NULs", std::string(1'000'000, '\0') + "text after padding"},
      {"text after zero-width spaces and marks",
       repeated("\u200B\uFEFF\u2060\u0085", 1'000'000) + "text after padding"},
      {"a right-to-left run of a megabyte",
       "msg = \"" + rightToLeftWords(kHebrewLetters, 100'000) + "\";"},
      {"code and Arabic", repeated("x = \"" + rightToLeftWords(kArabicLetters, 3) + "\"; ",
                                   1'000'000)},
      {"text after alternating direction marks",
       repeated("\u200E\u200F", 1'000'000) + "text after padding"},
      {"text after joiners, hyphens and tags",
       repeated("\u200D\u00AD\U000E0041", 1'000'000) + "text after padding"},
      {"short runs of both directions", repeated("ab \u05D0\u05D1 ", 1'000'000)},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    diff.rows = {{Kind::added, "1", line.text}, {Kind::skipped, std::nullopt, line.text}};
    TextRecordingDevice device;
    {
      QPainter painter(&device);
      draw(diff, painter, QRectF(0, 0, kImageWidth, diff.height));
    }
    qsizetype handed = 0;
    for (const auto& text : device.recorder.texts) handed += text.size();
    // The line number, and for each row about what twice the 240 points can show, with a few
    // marks that keep the direction of what is left out.
    EXPECT_LE(handed, 1 + 2 * ((kImageWidth + 20) * kMaxJoinedCodePoints * 2 + 16));
    EXPECT_GT(handed, 2 * 10);
  }
}

// A card is painted again whenever the window around it changes (resized, a new frame of the
// transcript, a sheet opened beside it); a row of emoji sequences costs its cutting and shaping
// far more than its drawing. A repaint at the same reach cuts and shapes no row again; another
// reach does, and what the last paint did not draw is let go.
TEST(ToolDiffRenderer, ARepaintShapesNoRowAgain) {
  testing::ensureApplication();
  auto diff = fourRows();
  const auto family = repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 500);
  for (auto& row : diff.rows) row.text = family + row.text;
  const auto font = qtFont(ChatTheme::Font::toolDiff());
  const auto palette = ToolDiffRenderer::Palette::forAppearance(Appearance::light);
  VisibleLineCache lines;
  QImage image(kImageWidth, static_cast<int>(diff.height), QImage::Format_ARGB32_Premultiplied);
  const auto paint = [&](double right, double bottom) {
    QPainter painter(&image);
    ToolDiffRenderer(diff, palette, font, lines).draw(painter, QRectF(0, 0, right, bottom));
    lines.endPaint();
  };
  paint(kImageWidth, diff.height);
  const int rows = static_cast<int>(diff.rows.size());
  EXPECT_EQ(lines.linesShaped(), rows);
  paint(kImageWidth, diff.height);
  paint(kImageWidth, diff.height);
  EXPECT_EQ(lines.linesShaped(), rows);
  paint(kImageWidth - 40, diff.height);
  EXPECT_EQ(lines.linesShaped(), 2 * rows);
  // Only the first row drawn: the others are let go, and shaped again when they show.
  paint(kImageWidth - 40, diff.verticalPadding + diff.lineHeight);
  paint(kImageWidth - 40, diff.height);
  EXPECT_EQ(lines.linesShaped(), 3 * rows - 1);
}

// Lines longer than the card draw the same pixels as their whole text would, whatever their
// scripts; a short line is handed over whole.
TEST(ToolDiffRenderer, ALongLineLooksAsItsWholeTextWould) {
  testing::ensureApplication();
  auto diff = fourRows();
  const std::string mixed = repeated(
      "int x = 1;\t// caf\u00E9 cafe\u0301 \u4E2D\u6587 \U0001F44D\U0001F3FD "
      "\u0915\u094D\u0937 \U0001F468\u200D\U0001F469\u200D\U0001F467 ",
      4'000);
  diff.rows = {{Kind::added, "1", mixed}, {Kind::context, "2", mixed}};
  diff.height = 5 * 2 + 2 * 16;
  // Reaching far to the right hands the painter each whole line, which the image then cuts.
  EXPECT_EQ(render(diff, 0, diff.height), render(diff, 0, diff.height, 1'000'000));

  diff.rows = {{Kind::added, "1", "short line"}};
  TextRecordingDevice device;
  {
    QPainter painter(&device);
    draw(diff, painter, QRectF(0, 0, kImageWidth, diff.height));
  }
  QString handed;
  for (const auto& text : device.recorder.texts) handed += text;
  EXPECT_TRUE(handed.endsWith("short line")) << handed.toStdString();
}

QString engineString(std::string_view text) {
  const auto string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const auto prepared = engineText(
      {reinterpret_cast<const char16_t*>(string.utf16()), static_cast<std::size_t>(string.size())});
  return QString(reinterpret_cast<const QChar*>(prepared.data()),
                 static_cast<qsizetype>(prepared.size()));
}

// `count` zero-width joiners.
std::string joiners(std::size_t count) { return repeated("\u200D", count * 3); }

// A row drawn by the renderer shows what its whole line, drawn as one text, shows in the band,
// whatever it holds before and in what it shows: both are drawn here and compared pixel for
// pixel. A line that holds no character the engine must cut is drawn as written.
TEST(ToolDiffRenderer, EachRowShowsWhatItsWholeLineWould) {
  testing::ensureApplication();
  constexpr int kWide = 560;
  const auto hebrew = rightToLeftWords(kHebrewLetters, 400);
  const auto arabic = rightToLeftWords(kArabicLetters, 300);
  const auto longHebrew = rightToLeftWords(kHebrewLetters, 12'000);
  struct Line {
    std::string name;
    std::string text;
    bool isDrawnAsWritten = false;
  };
  std::vector<Line> lines = {
      {"latin", repeated("int total = compute(first, second) + 42; ", 4'000)},
      {"ideographs", repeated("\u4E2D\u6587\u5B57\u7B26\u7684\u6D4B\u8BD5\u3002", 4'000)},
      {"emoji sequences",
       repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD "
                "\U0001F1E9\U0001F1EA \u2764\uFE0F ",
                4'000)},
      {"text after 300 NULs", std::string(300, '\0') + "visible after the padding"},
      {"text after 20,000 NULs", std::string(20'000, '\0') + "visible after the padding"},
      {"text after escapes and bells", repeated("\x1B\x07\x01\x7F\x1B[0m", 6'000) + "log line"},
      {"text after zero-width spaces", repeated("\u200B", 3'000) + "after the spaces"},
      {"text after byte order marks", repeated("\uFEFF", 3'000) + "after the marks"},
      {"Hebrew after a NUL run", std::string(5'000, '\0') + hebrew},
      {"Hebrew in a string", "msg = \"" + hebrew + "\";"},
      {"Hebrew alone", hebrew},
      {"Hebrew with numbers", repeated("\u05D2\u05E8\u05E1\u05D4 12.5 \u05E2\u05DD 345 ", 2'000)},
      {"Arabic in a string", "msg = \"" + arabic + "\";"},
      {"Arabic joined across NULs", "\u0628\u062A" + std::string(4'000, '\0') + arabic},
      {"code with Hebrew",
       repeated("printf(\"\u05E9\u05DC\u05D5\u05DD %d\", n); // \u05D4\u05E2\u05E8\u05D4 ", 4'000)},
      {"tabs after Hebrew", repeated("\t\u05E9\u05DC\u05D5\u05DD = (1);", 1'000)},
      {"text after zero-width joiners", repeated("\u200D", 60'000) + "after the joiners"},
      // As many joiners as the engine joins, and a few more: the letter after them shows.
      {"text after 16 zero-width joiners", joiners(16) + "visible text", true},
      {"text after 17 zero-width joiners", joiners(17) + "visible text"},
      {"text after 20 zero-width joiners", joiners(20) + "visible text"},
      {"text after 24 zero-width joiners", joiners(24) + "visible text"},
      {"text after 25 zero-width joiners", joiners(25) + "visible text"},
      {"a pictograph after 20 zero-width joiners", joiners(20) + "\u00A9 visible"},
      {"a pictograph after 40 zero-width joiners", joiners(40) + "\u00A9 visible"},
      {"letters joined by zero-width joiners",
       "a\u200Db\u200Dc\u200Dd\u200De\u200Df\u200Dg\u200Dh\u200Di\u200Dj", true},
      {"many letters joined by zero-width joiners", repeated("x\u200D", 2'000) + "end"},
      {"text after zero-width non-joiners", repeated("\u200C", 60'000) + "after the joiners"},
      {"text after alternating direction marks",
       repeated("\u200E\u200F", 60'000) + "after the marks"},
      {"text after Arabic letter marks", repeated("\u061C", 40'000) + "after the marks"},
      {"text after soft hyphens", repeated("\u00AD", 40'000) + "after the hyphens"},
      {"text after marks stacked on a letter", "a" + repeated("\u0301", 40'000) + "after"},
      {"text after marks on nothing", repeated("\u0301\u0308", 40'000) + "after the marks"},
      {"text after variation selectors", "x" + repeated("\uFE0F", 60'000) + "after"},
      {"text after supplementary selectors", "x" + repeated("\U000E0100", 40'000) + "after"},
      {"text after tag characters", repeated("\U000E0041\U000E007F", 40'000) + "after tags"},
      {"text after grapheme joiners and Mongolian selectors",
       repeated("\u034F\u180B\u17B4", 30'000) + "after"},
      {"text after every kind mixed",
       repeated("\u200D\u00AD\u200E\u034F\uFE0F\U000E0020\u200C\u200F\x01", 8'000) + "after"},
      {"Hebrew after direction marks", repeated("\u200F\u200E", 30'000) + hebrew},
      {"Arabic joined across joiners", "\u0628\u062A" + repeated("\u200D", 30'000) + arabic},
      {"Arabic joined across soft hyphens", "\u0628" + repeated("\u00AD", 30'000) + arabic},
      {"emoji across a joiner run",
       "\U0001F468" + repeated("\u200D", 30'000) + "\U0001F469\u200D\U0001F467 after"},
      {"short runs of both directions", repeated("ab \u05D0\u05D1 12 \u0628\u062A cd, ", 20'000)},
      {"a long Hebrew string", "msg = \"" + longHebrew + "\";"},
      {"a long Hebrew string before a long run of spaces",
       "ab " + longHebrew + std::string(40'000, ' ') + "end"},
      {"a long Hebrew string after a long run of numbers",
       "x " + repeated("12 ", 60'000) + longHebrew + " 7; tail"},
      {"a long Hebrew string, numbers and a long run of full stops",
       "ab " + longHebrew + " 123 456" + std::string(40'000, '.') + "z"},
      {"short runs of both directions after a right-to-left start",
       "\u05D0 " + repeated("ab \u05D0\u05D1 12 cd, ", 20'000)},
  };
  // Soft hyphens at the end of a line, and inside it where a cut may end, in every script: a
  // line's layout shows a hyphen for one that ends it, which the whole line does not.
  const struct {
    const char* name;
    std::string word;
  } scripts[] = {
      {"latin", "short text"},
      {"ideographs", "\u4E2D\u6587\u5B57"},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD"},
      {"Arabic", "\u0628\u062A\u062B"},
      {"emoji", "\U0001F468\u200D\U0001F469 \U0001F44D\U0001F3FD"},
      {"numbers", "12.5"},
  };
  const auto softHyphen = std::string("\u00AD");
  const auto hyphenated = [&](const std::string& word) {
    // After every character of the UTF-8 text, where the next byte starts a character.
    std::string text;
    for (std::size_t at = 0; at < word.size(); ++at) {
      text += word[at];
      if (at + 1 == word.size() || (static_cast<unsigned char>(word[at + 1]) & 0xC0) != 0x80) {
        text += softHyphen;
      }
    }
    return text;
  };
  for (const auto& script : scripts) {
    const std::string name = script.name;
    const auto& word = script.word;
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"ending in a soft hyphen", word + softHyphen},
        {"ending in soft hyphens", word + repeated(softHyphen, 6)},
        {"ending in a long run of soft hyphens", word + repeated(softHyphen, 20'000)},
        {"with a soft hyphen after every letter", hyphenated(word)},
        {"with soft hyphens inside", word + softHyphen + word + softHyphen + "x"},
        {"ending in a soft hyphen and a joiner", word + softHyphen + "\u200D"},
        {"long, a soft hyphen after every letter", repeated(hyphenated(word + " "), 3'000)},
        {"long, soft hyphens between words", repeated(word + softHyphen + " ", 3'000)},
        {"long, ending in a soft hyphen", repeated(word + " ", 3'000) + word + softHyphen},
    };
    for (const auto& [shape, text] : shapes) lines.push_back({name + " " + shape, text});
  }
  lines.push_back({"a soft hyphen alone", softHyphen});
  lines.push_back({"soft hyphens alone", repeated(softHyphen, 5)});
  const auto font = qtFont(ChatTheme::Font::toolDiff());
  const auto palette = ToolDiffRenderer::Palette::forAppearance(Appearance::light);
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    auto diff = fourRows();
    diff.width = kWide;
    diff.rows = {{Kind::added, "7", line.text}};
    diff.height = 5 * 2 + 16;
    const auto bounded = render(diff, 0, diff.height, kWide, kWide);
    QImage whole(kWide, static_cast<int>(diff.height), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    {
      auto numberOnly = diff;
      numberOnly.rows.front().text.clear();
      QPainter painter(&whole);
      VisibleLineCache shapedLines;
      const ToolDiffRenderer renderer(numberOnly, palette, font, shapedLines);
      renderer.draw(painter, QRectF(0, 0, kWide, diff.height));
      painter.setFont(font);
      painter.setPen(palette.code);
      painter.drawText(
          QPointF(diff.codeX(), renderer.baseline(0)),
          line.isDrawnAsWritten ? QString::fromStdString(line.text) : engineString(line.text));
    }
    EXPECT_TRUE(bounded == whole);
  }
}

}  // namespace
}  // namespace brivel::chat

