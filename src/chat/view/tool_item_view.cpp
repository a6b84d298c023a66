/*
 * Shows one tool card, with a header, an optional text or diff body and links under a cut body,
 * and turns clicks on it into row actions. Binding a row only stores it and asks for a repaint;
 * the rectangles are worked out from that row and the current width whenever they are needed.
 * Painting, hit testing and the cursor share those rectangles, so a change to one moves what is
 * drawn and what can be clicked together. A row without tool content paints nothing and answers no
 * click.
 */
#include "chat/view/tool_item_view.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "chat/cards/tool_card_metrics.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_font.hpp"
#include "chat/view/tool_diff_renderer.hpp"

namespace brivel::chat {
namespace {

using Metrics = ToolCardMetrics;

constexpr double kRailRadius = 1;

// Rounded down to a device pixel, so that a 1-point rail stays sharp.
double pixelAligned(double value, double scale) {
  // At a scale of 2, 10.7 becomes 21 device pixels, which is 10.5. Without a usable scale it falls
  // back to whole points.
  return scale > 0 ? std::floor(value * scale) / scale : std::floor(value);
}

QRectF grownForHit(const QRectF& rect) {
  // A link that is not shown has an empty rectangle; growing it would leave a clickable patch
  // around the view's origin.
  if (rect.isEmpty()) return {};
  return rect.adjusted(-Metrics::linkHitOutsetH, -Metrics::linkHitOutsetV, Metrics::linkHitOutsetH,
                       Metrics::linkHitOutsetV);
}

// The top of a layout of `height` centred in a band of `bandHeight`, not rounded.
double centredTop(double bandHeight, double height) { return (bandHeight - height) / 2; }

}  // namespace

// Without tracking, Qt sends move events only while a button is held, and the cursor would not
// change on hover.
ToolItemView::ToolItemView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

ToolItemView::~ToolItemView() = default;

void ToolItemView::bind(ChatRowSnapshotPtr row) {
  row_ = std::move(row);
  update();
}

// Null before a bind and for rows of another kind, so callers check it first. The pointer reaches
// into the bound row and should not be kept across a bind.
const ToolContent* ToolItemView::content() const {
  return row_ ? row_->content.getIf<ToolContent>() : nullptr;
}

double ToolItemView::columnLeft() const { return ChatTheme::Layout::columnLeft(width()); }

// A text body is indented from the column's edge, where its rail stands; a diff starts at the edge
// itself.
double ToolItemView::bodyLeft() const {
  const auto* card = content();
  const bool isText = card && card->body && card->body->textIf();
  return columnLeft() + (isText ? Metrics::bodyIndent : 0);
}

// The link rectangles and paintLinks dereference both link layouts on the strength of this check
// alone, so each condition here has to stay.
bool ToolItemView::showsLinks() const {
  const auto* card = content();
  return card && card->isBodyTruncated && card->artifact && card->fullOutputLayout &&
         card->collapseLayout;
}

// Spans the whole column, so a click beside the header's words counts too.
QRectF ToolItemView::headerHitRect() const {
  return {columnLeft(), 0, ChatTheme::Layout::columnWidth(width()), Metrics::headerHeight};
}

QRectF ToolItemView::bodyRect() const {
  const auto* card = content();
  if (!card || !card->body) return {};
  // The height is the one shown, which may be less than the body's laid-out height; paintBody
  // clips to it.
  return {bodyLeft(), Metrics::bodyTop(), card->body->size().width, card->bodyDisplayHeight};
}

QRectF ToolItemView::railRect() const {
  const auto* card = content();
  if (!card || !card->body || !card->body->textIf()) return {};
  const double scale = devicePixelRatioF();
  return {pixelAligned(columnLeft(), scale),
          pixelAligned(Metrics::bodyTop() + Metrics::railInset, scale), Metrics::railWidth,
          pixelAligned(std::max(0.0, card->bodyDisplayHeight - 2 * Metrics::railInset), scale)};
}

QRectF ToolItemView::fullOutputRect() const {
  if (!showsLinks()) return {};
  const auto* card = content();
  return {bodyLeft(), Metrics::actionTop(card->bodyDisplayHeight),
          card->fullOutputLayout->size().width, Metrics::actionHeight};
}

QRectF ToolItemView::collapseRect() const {
  if (!showsLinks()) return {};
  const auto* card = content();
  const auto full = fullOutputRect();
  // Placed after the full-output link, so a wider label there pushes this one to the right.
  return {full.right() + Metrics::actionGap, full.top(), card->collapseLayout->size().width,
          Metrics::actionHeight};
}

QRectF ToolItemView::fullOutputHitRect() const { return grownForHit(fullOutputRect()); }

QRectF ToolItemView::collapseHitRect() const { return grownForHit(collapseRect()); }

double ToolItemView::drawnHeight() const {
  const auto* card = content();
  if (!card) return 0;
  double bottom = Metrics::headerHeight;
  if (card->body) bottom = std::max(bottom, bodyRect().bottom() + Metrics::bodyPaddingV);
  // A cut body keeps the room of its links even when there is nothing to open.
  if (card->isBodyTruncated) {
    bottom = std::max(bottom, Metrics::actionTop(card->bodyDisplayHeight) + Metrics::actionHeight);
  }
  return bottom;
}

// Answers for the row bound now and changes nothing, so the mouse handlers can ask it on press and
// again on release.
std::optional<ChatRowAction> ToolItemView::hit(QPointF point) const {
  const auto* card = content();
  if (!card) return std::nullopt;
  // Tested first, so the full-output link wins wherever its grown area overlaps the collapse
  // link's or the header's.
  if (card->artifact && fullOutputHitRect().contains(point)) {
    return ChatRowAction{ChatRowAction::OpenArtifact{*card->artifact}};
  }
  // The collapse link and the header ask for the same toggle; which way it goes is not decided
  // here.
  if (collapseHitRect().contains(point) || headerHitRect().contains(point)) {
    return ChatRowAction{ChatRowAction::ToggleToolExpansion{card->activityID}};
  }
  return std::nullopt;
}

// The caller owns the menu, which has no parent. Its action looks up the row when it is triggered,
// not when the menu is built, and the connection ends with this view.
std::unique_ptr<QMenu> ToolItemView::makeContextMenu() {
  const auto* card = content();
  if (!card || !card->artifact) return nullptr;
  auto menu = std::make_unique<QMenu>();
  connect(menu->addAction(QStringLiteral("Copy Output")), &QAction::triggered, this,
          [this] { copyOutput(); });
  return menu;
}

void ToolItemView::copyOutput() {
  const auto* card = content();
  // Checked again because another row may have been bound since the menu was made.
  if (!card || !card->artifact || !onAction) return;
  onAction(
      ChatRowAction{TextRowAction::copyText(std::string(row_->id.raw()), card->artifact->content.str())});
}

// Needs a bound tool row, which paintEvent has checked.
void ToolItemView::paintHeader(QPainter& painter, Appearance appearance) {
  const auto& card = *content();
  // The status's words take the header's colour too; its signed counts carry their own tints.
  const auto color = ChatColors::resolve(
      card.statusKind == ToolStatusKind::failure ? ChatColorRole::toolError : ChatColorRole::toolHeader,
      appearance);
  const TextLayoutPainter::TintColors tints{
      ChatColors::resolve(ChatColorRole::toolDiffAdded, appearance),
      ChatColors::resolve(ChatColorRole::toolDiffRemoved, appearance)};
  double x = columnLeft();
  // Each part starts where the last one ended plus a gap: from 20, a verb 30 wide with a gap of 6
  // puts the next part at 56. An absent part leaves no gap behind.
  const auto place = [&](const TextLayout& layout) {
    const auto size = layout.size();
    textPainter_.draw(painter, layout, {x, centredTop(Metrics::headerHeight, size.height)}, color,
                      tints);
    x += size.width + Metrics::headerGap;
  };
  place(card.headerVerbLayout);
  if (card.headerTargetLayout) place(*card.headerTargetLayout);
  if (card.headerStatusLayout) place(*card.headerStatusLayout);
}

void ToolItemView::paintBody(QPainter& painter, Appearance appearance, const QRectF& clip) {
  const auto& card = *content();
  if (!card.body) return;
  const auto frame = bodyRect();
  // Drawn before the clip is set, since the rail stands left of the text's frame and would be cut
  // away.
  if (card.showsBodyRail) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChatColors::resolve(ChatColorRole::toolBodyRail, appearance));
    painter.drawRoundedRect(railRect(), kRailRadius, kRailRadius);
  }
  // Whatever lies below the shown height is cut off, as the measure decided; a diff line longer
  // than the card ends at its body's right edge, where its tinted rows end.
  const auto* text = card.body->textIf();
  // Text may run on to the view's right edge, while a diff stays within its own width.
  const auto visible = clip.intersected(
      text ? QRectF(frame.left(), frame.top(), width() - frame.left(), frame.height()) : frame);
  if (visible.isEmpty()) return;
  painter.save();
  painter.setClipRect(visible);
  if (text) {
    // The painter takes its clip in layout coordinates, hence the subtraction: with the frame at y
    // 40, a visible part starting at 100 becomes 60.
    textPainter_.draw(painter, text->layout, frame.topLeft(),
                      ChatColors::resolve(ChatColorRole::toolBody, appearance),
                      {visible.x() - frame.x(), visible.y() - frame.y(), visible.width(),
                       visible.height()});
  } else {
    // Moves the origin to the diff's top-left, as the renderer expects. The clip set above stays
    // where it was on the view.
    painter.translate(frame.topLeft());
    const ToolDiffRenderer renderer(*card.body->editDiffIf(),
                                    ToolDiffRenderer::Palette::forAppearance(appearance),
                                    qtFont(ChatTheme::Font::toolDiff()), diffLines_);
    renderer.draw(painter, visible.translated(-frame.topLeft()));
    // Comes after the rows have been drawn through the cache, once for each diff paint.
    diffLines_.endPaint();
  }
  painter.restore();
}

void ToolItemView::paintLinks(QPainter& painter, Appearance appearance) {
  if (!showsLinks()) return;
  const auto& card = *content();
  const auto draw = [&](const TextLayout& layout, const QRectF& slot, ChatColorRole role) {
    const double top = slot.top() + centredTop(slot.height(), layout.size().height);
    textPainter_.draw(painter, layout, {slot.left(), top}, ChatColors::resolve(role, appearance));
  };
  draw(*card.fullOutputLayout, fullOutputRect(), ChatColorRole::toolFullOutputLink);
  draw(*card.collapseLayout, collapseRect(), ChatColorRole::toolInlineActionSecondary);
}

void ToolItemView::paintEvent(QPaintEvent* event) {
  if (!content()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Read from the widget's palette on each paint, so a changed palette shows at the next repaint
  // without a new bind.
  const auto appearance = ChatColors::appearanceOf(palette());
  paintHeader(painter, appearance);
  // The event's rectangle limits the work on the body, the part that can be long; header and links
  // are drawn whole.
  paintBody(painter, appearance, event->rect());
  paintLinks(painter, appearance);
}

void ToolItemView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (auto action = hit(event->position())) {
      // The action runs on press, not on release. The press counts as handled even when no
      // callback is set.
      if (onAction) onAction(*action);
      return event->accept();
    }
  }
  // Anything else is the list's: a click that asks for nothing clears its selection.
  event->ignore();
}

// The release of a click the card acted on is the card's too; any other goes to the list.
void ToolItemView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && hit(event->position())) return event->accept();
  event->ignore();
}

void ToolItemView::mouseMoveEvent(QMouseEvent* event) {
  const auto point = event->position();
  // The same areas that hit tests, so the hand shows just where a left click would act.
  const bool overAction = content() && (headerHitRect().contains(point) ||
                                        fullOutputHitRect().contains(point) ||
                                        collapseHitRect().contains(point));
  if (overAction) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  // Ignored in either case, so that the parent still receives the move.
  event->ignore();
}

void ToolItemView::contextMenuEvent(QContextMenuEvent* event) {
  auto menu = makeContextMenu();
  // A card without an artifact has no menu, and the event passes on to the parent.
  if (!menu) return event->ignore();
  // Blocks until the menu closes, so the chosen action has run before the menu is destroyed on
  // return.
  menu->exec(event->globalPos());
}

}  // namespace brivel::chat
