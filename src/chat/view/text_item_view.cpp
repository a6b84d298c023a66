/*
 * Shows one text row and answers what lies under a point in it. bind stores the content, and
 * textRenderFrame places its layout from the view's current size; painting, hit tests, selection
 * and the cursor all go through that frame, so they agree on where a character is. Copies are sent
 * through onAction, while a link is handed back as the result of hit. Mouse presses, drags and
 * releases are offered to callbacks, whose result decides whether the event is consumed. While the
 * content is streaming, selecting and copying are refused.
 */
#include "chat/view/text_item_view.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "chat/markdown/markdown_renderer.hpp"
#include "chat/markdown/text_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/markdown_table_layout.hpp"

namespace brivel::chat {
namespace {

using Metric = ChatTheme::Metric;
using Kind = TextLayoutDecoration::Kind;

constexpr double kStatusRailRadius = 1;
// A code block's background has tighter corners than the theme's code radius, which rounds
// images.
constexpr double kCodeBackgroundRadius = 4;
constexpr double kSelectionRadius = 3;

QRectF toQt(const RectF& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

void fillRounded(QPainter& painter, const RectF& rect, double radius, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  if (radius > 0) {
    painter.drawRoundedRect(toQt(rect), radius, radius);
  } else {
    painter.drawRect(toQt(rect));
  }
}

ChatColorRole statusTextRole(ChatTerminalStatus status) {
  // Without a default case, compilers can warn when a tone is added and not handled here; the
  // return after the switch covers any other value.
  switch (tone(status)) {
    case ChatStatusTone::muted:
      return ChatColorRole::messageStatusMutedText;
    case ChatStatusTone::warning:
      return ChatColorRole::messageStatusWarningText;
    case ChatStatusTone::error:
      return ChatColorRole::messageStatusErrorText;
  }
  return ChatColorRole::messageStatusMutedText;
}

ChatColorRole statusRailRole(ChatTerminalStatus status) {
  switch (tone(status)) {
    case ChatStatusTone::muted:
      return ChatColorRole::messageStatusMutedRail;
    case ChatStatusTone::warning:
      return ChatColorRole::messageStatusWarningRail;
    case ChatStatusTone::error:
      return ChatColorRole::messageStatusErrorRail;
  }
  return ChatColorRole::messageStatusMutedRail;
}

// Horizontal measures of a row: the content column's left edge and width, the text's width in
// whole points, and that width with the bubble's padding on both sides. Rows without a bubble use
// left and textWidth as well.
struct BubbleGeometry {
  double left = 0;
  double columnWidth = 0;
  double textWidth = 0;
  double bubbleWidth = 0;
};

// A prompt cut to its bounds whose text wraps fills the width it was laid out at: its bubble is
// then as wide before the whole is laid out (the rows' first fill lays out only its last
// paragraphs) as after, so the text that shows does not move sideways when the rest comes.
BubbleGeometry bubbleGeometry(const TextContent& content, double viewWidth) {
  const auto& layout = content.textLayout;
  BubbleGeometry geometry;
  geometry.left = ChatTheme::Layout::columnLeft(viewWidth);
  geometry.columnWidth = ChatTheme::Layout::columnWidth(viewWidth);
  // The contents may reach further right than the layout's own size, so the larger of the two
  // counts. Rounding up afterwards keeps the last fraction inside: 100.2 becomes 101.
  double textWidth = std::max(layout.size().width, layout.contentBounds().maxX());
  if (content.held && layout.wraps()) textWidth = std::max(textWidth, layout.width());
  geometry.textWidth = std::ceil(textWidth);
  geometry.bubbleWidth = std::ceil(geometry.textWidth + 2 * Metric::userBubblePaddingH);
  return geometry;
}

}  // namespace

TextItemView::TextItemView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

TextItemView::~TextItemView() = default;

// Replaces the content, ID and selection together. Without a row ID the row still draws, but the
// copy methods do nothing, because their action has to name the row.
void TextItemView::bind(const TextContent& content, std::optional<std::string> rowID,
                        std::optional<TextSelectionRange> selection) {
  content_ = content;
  rowID_ = std::move(rowID);
  // Dropped for a streaming row, in line with canStartSelection and selectionRange, which refuse
  // one too.
  selection_ = content.isStreaming ? std::nullopt : selection;
  update();
}

void TextItemView::setSelection(std::optional<TextSelectionRange> selection) {
  selection_ = selection;
  update();
}

// Computed anew on each call, because it depends on the widget's size as well as on the content.
RectF TextItemView::textRenderFrame() const {
  if (!content_) return {};
  const auto& layout = content_->textLayout;
  const auto geometry = bubbleGeometry(*content_, width());
  if (content_->role == ChatRole::user) {
    // Other prompts are centred by their visible ink, not by the layout's box. In a view 40 high,
    // ink 17 high that begins 3 down in the layout gives floor(11.5) - 3 = 8, so the ink lies from
    // 11 to 28.
    const auto ink = layout.visualInkBounds();
    // Such a cut prompt's last line keeps its place above the bubble's bottom edge whether the
    // lines above it are laid out yet or not: centred by the ink, it would move as they come,
    // by their ink and by the part of a pixel their height is rounded by.
    const double y = content_->held && layout.wraps()
                         ? height() - TextRowLayout::verticalPadding(ChatRole::user) -
                               (layout.lines().back().origin.y + layout.lines().back().height())
                         : std::floor((height() - ink.height) / 2) - ink.minY();
    // The bubble is flush with the column's right edge: 200 wide in a column of 600, it starts 400
    // in. A bubble wider than the column starts at the column's left edge instead of before it.
    return {geometry.left + std::max(0.0, geometry.columnWidth - geometry.bubbleWidth) +
                Metric::userBubblePaddingH,
            y, geometry.textWidth, layout.size().height};
  }
  // Status text is moved right to leave room for the rail that paintBackground draws at the
  // column's left edge.
  const double indent = content_->style.isStatus() ? Metric::messageStatusTextIndent : 0;
  return {geometry.left + Metric::textPaddingH + indent, Metric::textPaddingV, geometry.textWidth,
          layout.size().height};
}

// With the frame at (50, 8), the view's point (60, 20) becomes (10, 12). Nothing is clamped, so
// points outside the text give coordinates outside the layout.
PointF TextItemView::layoutPoint(QPointF point) const {
  const auto frame = textRenderFrame();
  return {point.x() - frame.x, point.y() - frame.y};
}

bool TextItemView::canStartSelection(QPointF point) const {
  if (!content_ || content_->isStreaming) return false;
  const auto inLayout = layoutPoint(point);
  // A table's text belongs to the separate layouts of its cells, so a selection cannot begin
  // there.
  return !content_->textLayout.tableAt(inLayout) &&
         content_->textLayout.characterIndex(inLayout).has_value();
}

std::optional<TextSelectionRange> TextItemView::selectionRange(QPointF from, QPointF to) const {
  if (!content_ || content_->isStreaming) return std::nullopt;
  const TextSelectionRange selection(content_->textLayout.selectionRange(layoutPoint(from), layoutPoint(to)));
  // A drag that covers no characters is reported as none, just like one in a row without content.
  if (selection.isEmpty()) return std::nullopt;
  return selection;
}

std::optional<TextRowAction> TextItemView::hit(QPointF point) const {
  if (!content_) return std::nullopt;
  const auto index = content_->textLayout.characterIndex(layoutPoint(point));
  if (!index) return std::nullopt;
  // Only the last entity that starts at the index or before it can hold it.
  const auto& entities = content_->entities;
  // Relies on the entities being sorted by start and not overlapping. With starts at 0, 10 and 20
  // and an index of 12, the search stops at the third, so the second is the one tested below.
  const auto after = std::partition_point(
      entities.begin(), entities.end(),
      [&](const TextEntity& entity) { return entity.range.location <= *index; });
  if (after == entities.begin()) return std::nullopt;
  const auto& entity = *std::prev(after);
  // Being the last to start before the index is not enough: the entity may have ended already, as
  // when the click falls on plain text after a link.
  if (!entity.range.contains(*index) || entity.kind != TextEntity::Kind::url) return std::nullopt;
  auto url = transcriptURLToOpen(entity.value);
  if (!url) return std::nullopt;
  return TextRowAction::openURL(std::move(*url));
}

std::optional<std::string> TextItemView::selectedText() const {
  if (!content_ || !selection_) return std::nullopt;
  return content_->selectedText(selection_->range);
}

bool TextItemView::showsTextCursor(QPointF point) const {
  if (!content_ || content_->isStreaming) return false;
  const auto& layout = content_->textLayout;
  const auto inLayout = layoutPoint(point);
  // Goes by the line's own extent, so the blank space beside a short line keeps the ordinary
  // cursor. A line that starts at 10 and is 50 wide takes x from 10 up to, but not including, 60.
  const auto* line = layout.lineAt(inLayout.y);
  // A line that draws nothing is still a point wide.
  return line && inLayout.x >= line->origin.x &&
         inLayout.x < line->origin.x + std::max(1.0, line->width) && !layout.tableAt(inLayout);
}

// The caller owns the menu. Its actions read the view's state when they are triggered, not when
// the menu was built, which is why the copy methods repeat the checks.
std::unique_ptr<QMenu> TextItemView::makeContextMenu() {
  if (!content_ || content_->isStreaming) return nullptr;
  auto menu = std::make_unique<QMenu>();
  const auto selected = selectedText();
  if (selected && !selected->empty()) {
    connect(menu->addAction(QStringLiteral("Copy Selection")), &QAction::triggered, this,
            [this] { copySelection(); });
  }
  connect(menu->addAction(QStringLiteral("Copy Message")), &QAction::triggered, this,
          [this] { copyMessage(); });
  return menu;
}

void TextItemView::copySelection() {
  if (!rowID_) return;
  const auto text = selectedText();
  if (text && !text->empty() && onAction) onAction(TextRowAction::copyText(*rowID_, *text));
}

void TextItemView::copyMessage() {
  if (!rowID_ || !content_ || content_->isStreaming) return;
  if (onAction) onAction(TextRowAction::copyText(*rowID_, content_->plainText));
}

// A status colour takes precedence over the role's colour. content_ is read unchecked here and in
// the other paint helpers; paintEvent returns early when there is none.
QColor TextItemView::textColor(Appearance appearance) const {
  if (content_->style.status) return ChatColors::resolve(statusTextRole(*content_->style.status), appearance);
  return ChatColors::resolve(content_->role == ChatRole::user ? ChatColorRole::userMessageBody
                                                              : ChatColorRole::messageBody,
                             appearance);
}

void TextItemView::paintBackground(QPainter& painter, Appearance appearance, const RectF&) const {
  const double viewWidth = width();
  const double viewHeight = height();
  if (content_->role == ChatRole::user) {
    const auto geometry = bubbleGeometry(*content_, viewWidth);
    // Uses the same horizontal placement as textRenderFrame. The two must change together, or the
    // text would no longer sit inside its bubble.
    const RectF bubble{geometry.left + std::max(0.0, geometry.columnWidth - geometry.bubbleWidth), 0,
                       geometry.bubbleWidth, viewHeight};
    fillRounded(painter, bubble, ChatTheme::Radius::userBubble,
                ChatColors::resolve(ChatColorRole::userBubbleFill, appearance));
  }
  if (content_->style.status) {
    // The rail spans the height between the vertical paddings and stays at least 2 tall when the
    // view is shorter than they allow.
    const RectF rail{ChatTheme::Layout::columnLeft(viewWidth), Metric::textPaddingV,
                     Metric::messageStatusRailWidth, std::max(2.0, viewHeight - 2 * Metric::textPaddingV)};
    fillRounded(painter, rail, kStatusRailRadius,
                ChatColors::resolve(statusRailRole(*content_->style.status), appearance));
  }
}

void TextItemView::paintDecorations(QPainter& painter, Appearance appearance, const RectF& frame,
                                    const RectF& clipInLayout) {
  const auto codeFill = ChatColors::resolve(ChatColorRole::codeBlockFill, appearance);
  const auto inlineFill = ChatColors::resolve(ChatColorRole::inlineCodeFill, appearance);
  const auto lineColor = ChatColors::resolve(ChatColorRole::separator, appearance);
  for (const auto& decoration : content_->textLayout.decorations()) {
    // Drawn only where the clip reaches: a long reply may hold a code span on every line. A rule
    // is drawn a point tall around its rectangle's middle, which has no height.
    const auto& box = decoration.rect;
    // The extra point matters for rules: one at y = 100 is painted from 99.5 to 100.5, and a clip
    // starting at 100.2 would otherwise skip it.
    if (box.maxY() + 1 < clipInLayout.minY() || box.y - 1 > clipInLayout.maxY()) continue;
    const auto rect = box.offsetBy(frame.x, frame.y);
    switch (decoration.kind) {
      case Kind::codeBackground:
        fillRounded(painter, rect, kCodeBackgroundRadius, codeFill);
        break;
      case Kind::inlineCodeBackground:
        fillRounded(painter, rect, ChatTheme::Radius::inlineCode(rect.height), inlineFill);
        break;
      case Kind::horizontalRule:
        fillRounded(painter, {rect.x, rect.midY() - 0.5, rect.width, 1}, 0, lineColor);
        break;
      case Kind::quoteRail:
        // The rail takes its width from the constant; only the position and height come from the
        // decoration's rectangle.
        fillRounded(painter, {rect.x, rect.y, MarkdownRenderer::quoteRailWidth, rect.height},
                    MarkdownRenderer::quoteRailWidth / 2, lineColor);
        break;
      case Kind::table:
        // The pointer is followed without a check, so a decoration of this kind must carry its
        // table.
        paintTable(painter, appearance, *decoration.table, {rect.x, rect.y});
        break;
    }
  }
}

// After the translation, the frames of the header, rows and cells are used as they stand, in the
// table's own coordinates. The header's fill goes down first so that the grid and the text lie
// over it. Grid lines are one point wide and drawn inside the frames they border, so they add
// nothing to the table's size.
void TextItemView::paintTable(QPainter& painter, Appearance appearance, const MarkdownTableLayout& table,
                              QPointF origin) {
  const auto headerFill = ChatColors::resolve(ChatColorRole::markdownTableHeaderFill, appearance);
  const auto grid = ChatColors::resolve(ChatColorRole::markdownTableGrid, appearance);
  const auto text = ChatColors::resolve(ChatColorRole::messageBody, appearance);
  painter.save();
  painter.translate(origin);
  const auto& g = table.gridFrame;
  if (table.header) fillRounded(painter, table.header->frame, 0, headerFill);
  for (const RectF band : {RectF{g.x, g.y, g.width, 1}, RectF{g.x, g.maxY() - 1, g.width, 1},
                           RectF{g.x, g.y, 1, g.height}, RectF{g.maxX() - 1, g.y, 1, g.height}}) {
    fillRounded(painter, band, 0, grid);
  }
  for (const auto& row : table.allRows()) {
    fillRounded(painter, {row.frame.x, row.frame.maxY() - 1, row.frame.width, 1}, 0, grid);
    for (const auto& cell : row.cells) {
      fillRounded(painter, {cell.frame.maxX() - 1, cell.frame.y, 1, cell.frame.height}, 0, grid);
      painter.save();
      // Keeps long text out of the padding and the neighbouring cells. The restore after each cell
      // is needed because the next cell's grid line would otherwise be cut off by this clip.
      painter.setClipRect(toQt(cell.frame.insetBy(Metric::markdownTableCellPaddingH, Metric::markdownTableCellPaddingV)));
      // Centred and rounded down to a whole offset: text 17 high in a cell 30 high starts 6 below
      // the cell's top.
      const double top = cell.frame.y + std::floor((cell.frame.height - cell.textLayout.size().height) / 2);
      textPainter_.draw(painter, cell.textLayout, {cell.frame.x + Metric::markdownTableCellPaddingH, top}, text);
      painter.restore();
    }
  }
  painter.restore();
}

void TextItemView::paintEvent(QPaintEvent* event) {
  if (!content_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto appearance = ChatColors::appearanceOf(palette());
  const auto& layout = content_->textLayout;
  const auto frame = textRenderFrame();
  const QRectF clip = event->rect();
  // The same area in layout coordinates, which the decorations, the line lookup and the text
  // drawing expect.
  const RectF clipInLayout{clip.x() - frame.x, clip.y() - frame.y, clip.width(), clip.height()};
  paintBackground(painter, appearance, frame);
  paintDecorations(painter, appearance, frame, clipInLayout);
  // Only the lines the clip reaches: a selection may hold half a million of them.
  const auto shown = layout.linesBetween(clipInLayout.minY(), clipInLayout.maxY());
  if (selection_ && !selection_->isEmpty() && !shown.empty()) {
    const auto color = ChatColors::resolve(ChatColorRole::selection, appearance);
    // Narrows the selection to the characters on the shown lines: a selection from 100 to 900 with
    // lines holding 300 to 400 asks for rectangles of 100 characters only. One that lies wholly
    // outside leaves start at or past end and draws nothing.
    const int start = std::max(selection_->range.location, shown.front().range.location);
    const int end = std::min(selection_->range.end(), shown.back().range.end());
    if (start < end) {
      for (const auto& rect : layout.rects({start, end - start})) {
        fillRounded(painter, rect.offsetBy(frame.x, frame.y), kSelectionRadius, color);
      }
    }
  }
  // Drawn last, so the text lies over the bubble, the code backgrounds and the selection.
  textPainter_.draw(painter, layout, {frame.x, frame.y}, textColor(appearance), clipInLayout);
}

void TextItemView::mousePressEvent(QMouseEvent* event) {
  if (onMouseDownEvent && onMouseDownEvent(event)) return event->accept();
  // An ignored mouse event is passed on by Qt to the parent widget, which can then handle it.
  event->ignore();
}

void TextItemView::mouseMoveEvent(QMouseEvent* event) {
  // The constructor turns on mouse tracking, so this runs without a button held too; the drag
  // callback below needs one.
  updateCursor(event->position());
  if (event->buttons() != Qt::NoButton && onMouseDraggedEvent && onMouseDraggedEvent(event)) {
    return event->accept();
  }
  event->ignore();
}

void TextItemView::mouseReleaseEvent(QMouseEvent* event) {
  if (onMouseUpEvent && onMouseUpEvent(event)) return event->accept();
  event->ignore();
}

void TextItemView::contextMenuEvent(QContextMenuEvent* event) {
  auto menu = makeContextMenu();
  if (!menu) return event->ignore();
  // exec returns only once the menu has closed, so the local pointer keeps it alive for long
  // enough.
  menu->exec(event->globalPos());
}

void TextItemView::updateCursor(QPointF point) {
  if (showsTextCursor(point)) {
    setCursor(Qt::IBeamCursor);
  } else {
    // Falls back to the cursor inherited from the parent instead of setting an arrow.
    unsetCursor();
  }
}

}  // namespace brivel::chat
