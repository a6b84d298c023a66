/*
 * Drives the view of one text row through presses, selections, links, its context menu and
 * painting. Most tests measure Markdown with `TextRowLayout`, keep a copy of the content in
 * `boundContent_`, size the view and bind the same content to it. Points to press are then worked
 * out from the copy's line boxes and the view's text frame, so the copy, the size and the binding
 * must all be in place before a point is computed.
 */
#include "chat/view/text_item_view.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPicture>
#include <algorithm>

#include "chat/markdown/text_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/recording_paint_device.hpp"

namespace brivel::chat {
namespace {

constexpr int kViewWidth = 600;

// Keeps the filled shapes a painting draws, so a test can read a shape's corners without
// comparing pixels. Text, images and polygons are left out.
class ShapeRecorder : public QPaintEngine {
 public:
  // With all features claimed, QPainter has no need to emulate one by breaking shapes into others
  // before they reach the engine.
  ShapeRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPath(const QPainterPath& path) override { paths.push_back(path); }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF&, const QTextItem&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  [[nodiscard]] Type type() const override { return QPaintEngine::User; }

  std::vector<QPainterPath> paths;
};

using RecordingDevice = testing::RecordingPaintDevice<ShapeRecorder>;

// A base, so that the application exists before the fixture's view is made.
struct WithApplication {
  WithApplication() { testing::ensureApplication<QApplication>(); }
};

// Bases are constructed before members, so the application is there by the time `view_` is made.
class TextItemViewTest : private WithApplication, public ::testing::Test {
 protected:

  // The middle of the line box at `line`, in view coordinates.
  QPointF lineMiddle(std::size_t line, double xInLine) const {
    // Line boxes are relative to the text frame, so both origins are added. `xInLine` may be
    // negative or run past the line's end, which tests use to aim at padding or beyond the text; a
    // line that does not exist throws.
    const auto frame = view_.textRenderFrame();
    const auto& box = layout().lines().at(line);
    return {frame.x + box.origin.x + xInLine, frame.y + box.origin.y + box.height() / 2};
  }

  const TextLayout& layout() const { return content().textLayout; }
  // There is no check for an empty optional, so a test must set `boundContent_` before it uses
  // this, `layout` or `lineMiddle`.
  const TextContent& content() const { return *boundContent_; }

  TextLayoutCache cache_;
  TextItemView view_;
  std::optional<TextContent> boundContent_;
};

TEST_F(TextItemViewTest, HeightsGrowAsTheWidthShrinks) {
  // 80 words of five characters each, 400 in all, are long enough to wrap into more lines at every
  // narrower width below.
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word ";
  double previous = 0;
  std::size_t previousLines = 0;
  // The widths must run from wide to narrow, as each result is compared with the one before; the
  // starting zeros let the first pass with any text.
  for (const double width : {700.0, 500.0, 300.0, 150.0}) {
    SCOPED_TRACE(width);
    const auto measured = TextRowLayout::measure(ChatRole::assistant, words, TextContentStyle::body(), false, width, cache_);
    const auto lines = measured.content.textLayout.lines().size();
    EXPECT_GT(measured.height, previous);
    EXPECT_GT(lines, previousLines);
    EXPECT_LE(measured.content.textLayout.size().width, width);
    previous = measured.height;
    previousLines = lines;
  }
}

TEST_F(TextItemViewTest, PressesHitCharactersAndDragsSelectText) {
  const auto measured = TextRowLayout::measure(ChatRole::assistant, "first line\n\nsecond line", TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  // Widget sizes are whole numbers, so the height is rounded up; rounding down could cut off part
  // of the last line.
  view_.resize(kViewWidth, static_cast<int>(std::ceil(measured.height)));
  view_.bind(measured.content, "row", std::nullopt);
  // The blank line between the paragraphs gets no line box of its own.
  ASSERT_EQ(layout().lines().size(), 2u);
  EXPECT_TRUE(view_.canStartSelection(lineMiddle(0, 3)));
  const auto frame = view_.textRenderFrame();
  const auto& first = layout().lines()[0];
  // The paragraph spacing below the first line starts no selection.
  EXPECT_FALSE(view_.canStartSelection({frame.x + 3, frame.y + first.origin.y + first.height() + 2}));
  // Both points lie outside their lines, one 20 points left of the first and one far right of the
  // second. They clamp to the nearest text, so the range covers everything.
  const auto selection = view_.selectionRange(lineMiddle(0, -20), lineMiddle(1, 2000));
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->range, (TextRange{0, content().attributedText->length()}));
  // A press and a release at the same point span no characters, which gives no selection instead
  // of an empty one.
  EXPECT_FALSE(view_.selectionRange(lineMiddle(0, 5), lineMiddle(0, 5)));
  view_.setSelection(selection);
  // The blank line of the source has become a single line feed in the laid-out text.
  EXPECT_EQ(view_.selectedText(), "first line\nsecond line");
}

TEST_F(TextItemViewTest, OnlyLinksWithAllowedSchemesOpen) {
  const auto measured = TextRowLayout::measure(
      ChatRole::assistant, "[web](https://a.example) [file](file:///etc/passwd) [app](brivel://auth?code=1) plain",
      TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, static_cast<int>(std::ceil(measured.height)));
  view_.bind(measured.content, "row", std::nullopt);
  const auto& line = layout().lines()[0];
  const auto pointAt = [&](int index) {
    const double x = (line.offsetForIndex(index) + line.offsetForIndex(index + 1)) / 2;
    return lineMiddle(0, x);
  };
  // Positions are sought in the rendered text, which holds the link titles but not their addresses
  // or brackets.
  const auto& text = content().attributedText->text();
  const auto web = view_.hit(pointAt(static_cast<int>(text.find(u"web"))));
  ASSERT_TRUE(web);
  EXPECT_EQ(*web, TextRowAction::openURL("https://a.example"));
  // A link with a refused scheme gives the same answer as the plain word at the end: no action at
  // all.
  EXPECT_FALSE(view_.hit(pointAt(static_cast<int>(text.find(u"file")))));
  EXPECT_FALSE(view_.hit(pointAt(static_cast<int>(text.find(u"app")))));
  EXPECT_FALSE(view_.hit(pointAt(static_cast<int>(text.find(u"plain")))));
}

TEST_F(TextItemViewTest, StreamingContentTakesNoSelectionMenuOrTextCursor) {
  // The `true` marks the reply as still streaming; the other tests pass `false` here.
  const auto measured = TextRowLayout::measure(ChatRole::assistant, "growing reply", TextContentStyle::body(), true, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, 60);
  // A selection is handed in with the binding, so the next check shows that it is ignored, not
  // merely absent.
  view_.bind(measured.content, "row", TextSelectionRange({0, 3}));
  EXPECT_FALSE(view_.selectedText());
  EXPECT_FALSE(view_.canStartSelection(lineMiddle(0, 3)));
  EXPECT_FALSE(view_.selectionRange(lineMiddle(0, 0), lineMiddle(0, 50)));
  EXPECT_FALSE(view_.makeContextMenu());
  std::vector<TextRowAction> actions;
  view_.onAction = [&](const TextRowAction& action) { actions.push_back(action); };
  // `copyMessage` is called directly, since there is no menu to trigger it from, and must still
  // send no action.
  view_.copyMessage();
  EXPECT_TRUE(actions.empty());
}

TEST_F(TextItemViewTest, TheContextMenuCopiesTheSelectionOrTheMarkdownSource) {
  const auto measured = TextRowLayout::measure(ChatRole::assistant, "some **bold** text", TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, 60);
  view_.bind(measured.content, "msg-7-content-0", std::nullopt);
  std::vector<TextRowAction> actions;
  view_.onAction = [&](const TextRowAction& action) { actions.push_back(action); };
  // Builds a new menu on each call, so the titles reflect the selection at that moment. They are
  // copied out before the menu goes.
  const auto titles = [&] {
    std::vector<QString> result;
    const auto menu = view_.makeContextMenu();
    for (auto* action : menu->actions()) result.push_back(action->text());
    return result;
  };
  EXPECT_EQ(titles(), (std::vector<QString>{"Copy Message"}));
  // The range is a start and a length in the rendered text "some bold text", where the asterisks
  // are gone: 4 characters from 5 are "bold".
  view_.setSelection(TextSelectionRange({5, 4}));
  EXPECT_EQ(titles(), (std::vector<QString>{"Copy Selection", "Copy Message"}));
  // The menu is held in a variable because its actions must outlive both triggers.
  auto menu = view_.makeContextMenu();
  menu->actions()[0]->trigger();
  menu->actions()[1]->trigger();
  ASSERT_EQ(actions.size(), 2u);
  // The selection is copied as rendered, the message as its Markdown source, and both carry the id
  // given to `bind`.
  EXPECT_EQ(actions[0], TextRowAction::copyText("msg-7-content-0", "bold"));
  EXPECT_EQ(actions[1], TextRowAction::copyText("msg-7-content-0", "some **bold** text"));
}

TEST_F(TextItemViewTest, TablesTakeNoTextCursorOrSelection) {
  const auto measured = TextRowLayout::measure(ChatRole::assistant, "|a|b|\n|-|-|\n|c|d|\n\nbelow", TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, static_cast<int>(std::ceil(measured.height)));
  view_.bind(measured.content, "row", std::nullopt);
  ASSERT_EQ(layout().lines().size(), 2u);
  EXPECT_FALSE(view_.canStartSelection(lineMiddle(0, 20)));
  EXPECT_FALSE(view_.showsTextCursor(lineMiddle(0, 20)));
  EXPECT_TRUE(view_.canStartSelection(lineMiddle(1, 2)));
  EXPECT_TRUE(view_.showsTextCursor(lineMiddle(1, 2)));
}

TEST_F(TextItemViewTest, AUserBubbleHugsTheColumnsRightEdge) {
  const auto measured = TextRowLayout::measure(ChatRole::user, "short question", TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, static_cast<int>(std::ceil(measured.height)));
  view_.bind(measured.content, "row", std::nullopt);
  const auto frame = view_.textRenderFrame();
  const double columnRight = ChatTheme::Layout::columnLeft(kViewWidth) + ChatTheme::Layout::columnWidth(kViewWidth);
  // The text stops 12 points short of the column's right edge, and the bubble's padding fills that
  // gap.
  EXPECT_EQ(frame.x + frame.width + 12, columnRight);
  // The text cursor shows over the words in the bubble, not over its padding.
  EXPECT_TRUE(view_.showsTextCursor(lineMiddle(0, 2)));
  // Four points left of the text is still inside the bubble, but in its padding.
  EXPECT_FALSE(view_.showsTextCursor(lineMiddle(0, -4)));
  // Grabbing paints the widget, so this runs the bubble's drawing code without checking any pixel.
  const QImage image = view_.grab().toImage();
  EXPECT_FALSE(image.isNull());
}

TEST_F(TextItemViewTest, ACodeBlocksBackgroundHasCornersOfFour) {
  const auto measured = TextRowLayout::measure(ChatRole::assistant, "before\n\n```\nlet x = 1\n```\n\nafter",
                                               TextContentStyle::body(), false, 560, cache_);
  boundContent_ = measured.content;
  view_.resize(kViewWidth, static_cast<int>(std::ceil(measured.height)));
  view_.bind(measured.content, "row", std::nullopt);
  const auto& decorations = layout().decorations();
  const auto code = std::find_if(decorations.begin(), decorations.end(), [](const auto& decoration) {
    return decoration.kind == TextLayoutDecoration::Kind::codeBackground;
  });
  ASSERT_NE(code, decorations.end());
  const auto frame = view_.textRenderFrame();
  // Decorations are placed relative to the text frame, while painting happens in view coordinates,
  // so the frame's origin is added before the two are compared.
  const auto box = code->rect.offsetBy(frame.x, frame.y);
  const QRectF expected(box.x, box.y, box.width, box.height);

  // The view is painted into a picture, whose commands are then replayed through the recording
  // engine, where the shapes can be read back.
  QPicture picture;
  view_.render(&picture);
  RecordingDevice device;
  QPainter painter(&device);
  picture.play(&painter);
  painter.end();
  const auto& paths = device.recorder.paths;
  // Other shapes may be painted too, so the background is found by its bounds, which are the same
  // for any corner radius.
  const auto background = std::find_if(paths.begin(), paths.end(), [&](const QPainterPath& path) {
    return path.boundingRect() == expected;
  });
  ASSERT_NE(background, paths.end());
  QPainterPath rounded;
  rounded.addRoundedRect(expected, 4, 4);
  // Comparing the paths themselves checks the corners: a square one or another radius has equal
  // bounds but different path elements.
  EXPECT_EQ(*background, rounded);
}

}  // namespace
}  // namespace brivel::chat
