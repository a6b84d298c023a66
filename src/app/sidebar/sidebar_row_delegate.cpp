/*
 * Measures and paints the sidebar's rows straight from the model's row struct, choosing a height
 * and a routine by the row's kind. paint() lays down the highlight and the focus ring first, then
 * passes the row number to the routine for that kind, so text and symbols land on top. The
 * routines share the same side margins through cellContentRect(). newSessionButtonRect() serves
 * the drawing, the tooltip and the click test in SidebarView, so the three have to change
 * together. Ages are worked out from the clock callback at each paint, so a plain repaint brings
 * them up to date.
 */
#include "app/sidebar/sidebar_row_delegate.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "app/core/relative_time.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/sidebar/sidebar_list_model.hpp"

namespace brivel::app {

namespace {

using Kind = SidebarRow::Kind;

constexpr int kRowInset = 8;
constexpr int kContentPadding = 8;
constexpr int kSessionIndent = 14;
constexpr int kCellSpacing = 6;
constexpr int kSmallSymbol = 12;
constexpr int kHeaderButtonSize = 22;
constexpr int kRunningDotSize = 6;
constexpr double kCellCornerRadius = 6;
constexpr int kRowCaptionPixelSize = 11;
constexpr int kHeadlinePixelSize = 13;

// The height follows from the kind alone, not from text, width or font, so no text is laid out to
// measure a row. A kind whose drawing grows needs its number raised here by hand.
int rowHeightOf(Kind kind) {
  switch (kind) {
    case Kind::emptyState:
      // Three lines of the caption under its headline: it wraps to two or three at the
      // sidebar's widths.
      return 140;
    case Kind::workspaceHeader:
      return 30;
    case Kind::session:
      return 28;
    case Kind::showMore:
    case Kind::showLess:
      return 24;
    case Kind::resultsHeader:
      return 26;
    case Kind::result:
      return 40;
    case Kind::noResults:
      return 96;
  }
  return 28;
}

// The font is taken by value, so the option's own font keeps its size for the texts drawn with it
// directly.
QFont sizedFont(QFont font, int pixelSize, bool isBold = false) {
  font.setPixelSize(pixelSize);
  font.setBold(isBold);
  return font;
}

// Takes 16 pixels off each side and leaves top and height alone: a row 240 wide at x 0 gives
// content from x 16 to 223. The highlight is inset by only 8, which leaves 8 between its edge and
// the content.
QRect cellContentRect(const QRect& rowRect) {
  return rowRect.adjusted(kRowInset + kContentPadding, 0, -(kRowInset + kContentPadding), 0);
}

void drawElided(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                const QString& text) {
  // The elision is measured with the painter's current font, so callers set the font first. The
  // single-line flag keeps a line break inside a title from starting a second line.
  painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine),
                   painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width()));
}

}  // namespace

// `now` is called without a check while painting, so it must hold a function.
SidebarRowDelegate::SidebarRowDelegate(const SidebarListModel& model,
                                       std::function<int64_t()> now, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), now_(std::move(now)) {}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // The index is used only for its row number, which is looked up in model_; it must therefore be
  // a valid index of that same model.
  return {option.rect.width(), rowHeightOf(model_.row(index.row()).kind)};
}

QRect SidebarRowDelegate::newSessionButtonRect(const QRect& rowRect) {
  const auto content = cellContentRect(rowRect);
  // QRect::right() is the last pixel inside, hence the + 1. For a row of 240 by 30 at the origin
  // the content ends at x 223, so the button starts at 223 - 22 + 1 + 4 = 206, and at y 14 - 11 +
  // 1 = 4. The added 4 pushes it half way into the padding, towards the highlight's edge.
  return {content.right() - kHeaderButtonSize + 1 + kContentPadding / 2,
          rowRect.center().y() - kHeaderButtonSize / 2 + 1, kHeaderButtonSize, kHeaderButtonSize};
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // The view uses one painter for row after row, so the clip, pen, brush and font set here must be
  // undone by restore() at the end.
  painter->save();
  // Marks stacked on a letter reach far above its line; a row draws within itself.
  painter->setClipRect(option.rect);
  painter->setRenderHint(QPainter::Antialiasing);
  const auto& item = model_.row(index.row());
  const auto& palette = option.palette;
  // One pixel stays free above and below, so the fills of two neighbouring rows do not touch.
  const QRectF fill = QRectF(option.rect).adjusted(kRowInset, 1, -kRowInset, -1);
  const bool isHovered = (option.state & QStyle::State_MouseOver) != 0;
  // Only sessions and results take a fill, and an active row keeps its selection fill under the
  // pointer. Headers and paging rows answer hovering in their own way, with the button and a
  // stronger text colour.
  const bool isSelectable = item.kind == Kind::session || item.kind == Kind::result;
  if (isSelectable && (item.isActive || isHovered)) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(item.isActive ? Tokens::Chrome::sidebarSelectionFill(palette)
                                    : Tokens::Chrome::sidebarHoverFill(palette));
    painter->drawRoundedRect(fill, kCellCornerRadius, kCellCornerRadius);
  }
  if ((option.state & QStyle::State_HasFocus) != 0) {
    // On the highlighted row the ring takes the colour drawn over the highlight.
    if (isSelectable && item.isActive) {
      paintFocusRing(*painter, fill, kCellCornerRadius, Tokens::Chrome::onAccent(palette));
    } else {
      paintFocusRing(*painter, fill, kCellCornerRadius, palette);
    }
  }
  // The fill leaves the painter without a pen, so each branch sets its own pen and font before
  // drawing text.
  switch (item.kind) {
    case Kind::workspaceHeader:
      paintHeader(*painter, option, index.row());
      break;
    case Kind::session:
      paintSession(*painter, option, index.row());
      break;
    case Kind::result:
      paintResult(*painter, option, index.row());
      break;
    case Kind::showMore:
    case Kind::showLess:
      painter->setFont(sizedFont(option.font, kRowCaptionPixelSize));
      painter->setPen(isHovered ? palette.color(QPalette::WindowText)
                                : Tokens::Transcript::secondaryText(palette));
      // The indent lines the text up with the titles of unpinned sessions, which also start 14
      // pixels into the content.
      drawElided(*painter, cellContentRect(option.rect).adjusted(kSessionIndent, 0, 0, 0),
                 Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
      break;
    case Kind::resultsHeader:
      painter->setFont(sizedFont(option.font, kRowCaptionPixelSize, true));
      painter->setPen(Tokens::Transcript::secondaryText(palette));
      drawElided(*painter, cellContentRect(option.rect), Qt::AlignLeft | Qt::AlignBottom,
                 QString::fromStdString(item.text));
      break;
    case Kind::emptyState:
    case Kind::noResults:
      paintPlaceholder(*painter, option, index.row());
      break;
  }
  painter->restore();
}

void SidebarRowDelegate::paintHeader(QPainter& painter, const QStyleOptionViewItem& option,
                                     int row) const {
  const auto& item = model_.row(row);
  const auto& palette = option.palette;
  const auto secondary = Tokens::Transcript::secondaryText(palette);
  auto content = cellContentRect(option.rect);
  // QRect::center() rounds down for an even height, and the + 1 makes up for it: in a row 30 high
  // the centre is 14, so the symbol covers 9 to 20 with nine pixels free on both sides.
  const auto symbolRect = [&](int left) {
    return QRect(left, content.center().y() - kSmallSymbol / 2 + 1, kSmallSymbol, kSmallSymbol);
  };
  symbolIcon(item.isExpanded ? Symbol::chevronDown : Symbol::chevronRight, secondary, kSmallSymbol)
      .paint(&painter, symbolRect(content.left()));
  // `left` is a running edge. In a row at x 0 the chevron takes 16 to 27 and the next item starts
  // at 34; a house mark moves the name on to 52.
  int left = content.left() + kSmallSymbol + kCellSpacing;
  if (item.isDefaultWorkspace) {
    symbolIcon(Symbol::house, Tokens::Chrome::accentText(palette), kSmallSymbol)
        .paint(&painter, symbolRect(left));
    left += kSmallSymbol + kCellSpacing;
  }
  const bool isHovered = (option.state & QStyle::State_MouseOver) != 0;
  const auto button = newSessionButtonRect(option.rect);
  QRect name(left, option.rect.top(), content.right() - left, option.rect.height());
  // The name gives up room only while the button shows. In a row 240 wide its right edge moves
  // from 222 to 200, so a long name is cut shorter under the pointer.
  if (isHovered) name.setRight(button.left() - kCellSpacing);
  painter.setFont(sizedFont(option.font, kHeadlinePixelSize, true));
  painter.setPen(palette.color(QPalette::WindowText));
  drawElided(painter, name, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
  // Hovering anywhere on the row shows the symbol, while a click or tooltip counts for the button
  // only inside the larger `button` rect around it.
  if (isHovered) {
    const QRect symbol(button.center().x() - kSmallSymbol / 2, button.center().y() - kSmallSymbol / 2,
                       kSmallSymbol, kSmallSymbol);
    symbolIcon(Symbol::compose, secondary, kSmallSymbol).paint(&painter, symbol);
  }
}

void SidebarRowDelegate::paintSession(QPainter& painter, const QStyleOptionViewItem& option,
                                      int row) const {
  const auto& item = model_.row(row);
  // The session is dereferenced unchecked, so a row of this kind must be built with one.
  const auto& session = *item.session;
  const auto& palette = option.palette;
  // On the solid selection every mark takes the selection's text colour.
  const auto primary = palette.color(item.isActive ? QPalette::HighlightedText : QPalette::WindowText);
  const auto secondary =
      item.isActive ? primary : Tokens::Transcript::secondaryText(palette);
  auto content = cellContentRect(option.rect);
  // The pin takes the place of the indent: a pinned title starts 12 + 6 = 18 pixels into the
  // content, any other at 14.
  int left = content.left() + (session.pinned ? 0 : kSessionIndent);
  if (session.pinned) {
    symbolIcon(Symbol::pin, secondary, kSmallSymbol)
        .paint(&painter, QRect(left, content.center().y() - kSmallSymbol / 2 + 1, kSmallSymbol,
                               kSmallSymbol));
    left += kSmallSymbol + kCellSpacing;
  }
  // `right` is the edge still free. Marks are placed from the right inwards and the title gets
  // what is left; a missing mark reserves nothing. With the content ending at 223 and an age 20
  // wide, `right` drops to 197, and a running dot takes it to 185.
  int right = content.right();
  if (session.updatedAt) {
    const auto age = QString::fromStdString(formatRelativeTime(*session.updatedAt, now_()));
    painter.setFont(sizedFont(option.font, kRowCaptionPixelSize));
    painter.setPen(secondary);
    // Measured after the caption font is set, since fontMetrics() follows the painter's current
    // font.
    const int width = painter.fontMetrics().horizontalAdvance(age);
    painter.drawText(QRect(right - width + 1, option.rect.top(), width, option.rect.height()),
                     Qt::AlignRight | Qt::AlignVCenter, age);
    right -= width + kCellSpacing;
  }
  if (session.running) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(item.isActive ? primary : palette.color(QPalette::Highlight));
    painter.drawEllipse(QRectF(right - kRunningDotSize + 1, content.center().y() - kRunningDotSize / 2.0 + 1,
                               kRunningDotSize, kRunningDotSize));
    right -= kRunningDotSize + kCellSpacing;
  }
  // Back from the caption font to the view's own, before drawElided() measures the title.
  painter.setFont(option.font);
  painter.setPen(primary);
  drawElided(painter, QRect(left, option.rect.top(), right - left - kCellSpacing, option.rect.height()),
             Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.title));
}

void SidebarRowDelegate::paintResult(QPainter& painter, const QStyleOptionViewItem& option,
                                     int row) const {
  const auto& item = model_.row(row);
  // In a row 40 high the content covers y 4 to 35 and `half` is 16. The title sits at the bottom
  // of 4 to 20 and the caption at the top of 22 to 35, so the two lines stay close together around
  // the middle.
  const auto content = cellContentRect(option.rect).adjusted(0, 4, 0, -4);
  const int half = content.height() / 2;
  const auto primary =
      option.palette.color(item.isActive ? QPalette::HighlightedText : QPalette::WindowText);
  painter.setFont(option.font);
  painter.setPen(primary);
  drawElided(painter, QRect(content.left(), content.top(), content.width(), half + 1),
             Qt::AlignLeft | Qt::AlignBottom, QString::fromStdString(item.title));
  painter.setFont(sizedFont(option.font, kRowCaptionPixelSize));
  painter.setPen(item.isActive ? primary : Tokens::Transcript::secondaryText(option.palette));
  drawElided(painter, QRect(content.left(), content.top() + half + 2, content.width(), half - 2),
             Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(item.text));
}

void SidebarRowDelegate::paintPlaceholder(QPainter& painter, const QStyleOptionViewItem& option,
                                          int row) const {
  const bool isEmptyState = model_.row(row).kind == Kind::emptyState;
  const auto& palette = option.palette;
  auto content = cellContentRect(option.rect).adjusted(0, 12, 0, -12);
  if (isEmptyState) {
    // The empty list names its section, as the workspace headers would.
    painter.setFont(sizedFont(option.font, kRowCaptionPixelSize, true));
    painter.setPen(Tokens::Transcript::secondaryText(palette));
    painter.drawText(QRect(content.left(), content.top(), content.width(), 16),
                     Qt::AlignLeft | Qt::AlignVCenter, QObject::tr("Sessions"));
    // setTop() moves only the upper edge, so the rest of the layout still ends at the same bottom.
    content.setTop(content.top() + 22);
  }
  constexpr int kSymbol = 24;
  symbolIcon(isEmptyState ? Symbol::bubbles : Symbol::magnifyingGlass,
             Tokens::Transcript::secondaryText(palette), kSymbol)
      .paint(&painter, QRect(content.center().x() - kSymbol / 2, content.top(), kSymbol, kSymbol));
  painter.setFont(sizedFont(option.font, kHeadlinePixelSize, true));
  painter.setPen(palette.color(QPalette::WindowText));
  const QRect title(content.left(), content.top() + kSymbol + 4, content.width(), 20);
  painter.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter,
                   isEmptyState ? QObject::tr("No sessions yet") : QObject::tr("No sessions match"));
  painter.setFont(sizedFont(option.font, kRowCaptionPixelSize));
  painter.setPen(Tokens::Transcript::secondaryText(palette));
  // This text wraps instead of being elided, and gets all the height that remains: 44 pixels in
  // the 140 pixel empty state, 22 in the 96 pixel row for a search without matches.
  painter.drawText(QRect(content.left(), title.bottom() + 2, content.width(),
                         content.bottom() - title.bottom() - 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   isEmptyState ? QObject::tr("Start a new session to begin working in a workspace.")
                                : QObject::tr("Try a different keyword."));
}

bool SidebarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto& item = model_.row(index.row());
  // Both the event's position and option.rect are in viewport coordinates, so nothing is
  // translated here. Away from the button the base class asks the model for its tooltip, which for
  // a header is the folder's path.
  if (item.kind == Kind::workspaceHeader &&
      newSessionButtonRect(option.rect).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), QObject::tr("New Session in this Workspace"), view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace brivel::app
