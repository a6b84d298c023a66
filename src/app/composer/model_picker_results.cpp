#include "app/composer/model_picker_results.hpp"

#include <QAbstractItemDelegate>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <utility>

#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

// The list is laid out as a stack: 2 above the first entry and below the last, 4 between
// entries, and 10 above the header of every section but the first.
constexpr int kListMargin = 2;
constexpr int kEntrySpacing = 4;
constexpr int kSectionSpacing = 10;
constexpr int kHeaderInset = 6;
constexpr int kScrollStep = 20;
constexpr int kHighlightMargin = 8;

QFont headerFont() { return chromeFont(10, QFont::Medium); }

int spacingAbove(const ModelPickerListModel& list, int entry) {
  if (entry == 0) return kListMargin;
  return list.isHeader(entry) ? kSectionSpacing : kEntrySpacing;
}

int spacingBelow(const ModelPickerListModel& list, int entry) {
  return entry == list.rowCount() - 1 ? kListMargin : 0;
}

QRect withoutSpacing(const ModelPickerListModel& list, int entry, const QRect& item) {
  return item.adjusted(0, spacingAbove(list, entry), 0, -spacingBelow(list, entry));
}

}  // namespace

// Draws headers and rows; the spacing of the stack is part of each entry's height, so the list
// lays out with no spacing of its own.
class ModelPickerResults::RowDelegate : public QAbstractItemDelegate {
 public:
  explicit RowDelegate(ModelPickerResults& results)
      : QAbstractItemDelegate(&results), results_(results) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto& list = *results_.list_;
    const int entry = index.row();
    const QRect area = withoutSpacing(list, entry, option.rect);
    const QWidget& surface = *results_.viewport();
    painter->save();
    if (list.isHeader(entry)) {
      painter->setFont(headerFont());
      painter->setPen(Tokens::Transcript::secondaryText(surface.palette()));
      painter->drawText(area.adjusted(kHeaderInset, 0, -kHeaderInset, 0),
                        Qt::AlignLeft | Qt::AlignVCenter, list.headerTitle(entry));
    } else {
      painter->translate(area.topLeft());
      list.row(entry).paint(*painter, area.width(), surface, results_.lookOf(entry));
    }
    painter->restore();
  }

  // No width: the list then gives every entry the viewport's, scroll bar or not.
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem&,
                               const QModelIndex& index) const override {
    const auto& list = *results_.list_;
    const int entry = index.row();
    const int height =
        list.isHeader(entry) ? QFontMetrics(headerFont()).height() : ModelPickerRow::kHeight;
    return {0, spacingAbove(list, entry) + height + spacingBelow(list, entry)};
  }

 private:
  const ModelPickerResults& results_;
};

ModelPickerResults::ModelPickerResults(Actions actions, QWidget* parent)
    : QListView(parent),
      actions_(std::move(actions)),
      list_(new ModelPickerListModel(this)),
      delegate_(new RowDelegate(*this)) {
  setModel(list_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The caret stays in the search: were the list to take the focus, hiding it for the empty
  // state would hand the focus back to the field with its text selected, and the next key
  // would wipe the query.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(kScrollStep);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);
}

void ModelPickerResults::setResults(ModelPickerListModel::Results results) {
  pressed_ = -1;
  isPressOnStar_ = false;
  hoveredStar_ = -1;
  list_->setResults(std::move(results));
  const auto& entries = list_->rowEntries();
  const auto selected = std::find_if(entries.begin(), entries.end(),
                                     [this](int entry) { return list_->isSelected(entry); });
  highlighted_ = entries.empty()
                     ? -1
                     : static_cast<int>(selected == entries.end() ? 0 : selected - entries.begin());
  scrollToTop();
}

ModelPickerRow ModelPickerResults::row(int row) const {
  return list_->row(list_->rowEntries().at(static_cast<std::size_t>(row)));
}

QRect ModelPickerResults::rowRect(int row) const {
  return entryRect(list_->rowEntries().at(static_cast<std::size_t>(row)));
}

QRect ModelPickerResults::starRect(int row) const {
  return entryStarRect(list_->rowEntries().at(static_cast<std::size_t>(row)));
}

void ModelPickerResults::moveHighlight(int step) {
  if (rowCount() == 0) return;
  const auto& entries = list_->rowEntries();
  updateEntry(entries[static_cast<std::size_t>(highlighted_)]);
  highlighted_ = std::clamp(highlighted_ + step, 0, rowCount() - 1);
  updateEntry(entries[static_cast<std::size_t>(highlighted_)]);
  // Nothing moves while the row is in full view; otherwise it comes in with a margin.
  QRect area = rowRect(highlighted_);
  const QRect visible = viewport()->rect();
  if (visible.contains(area)) return;
  area.adjust(0, -kHighlightMargin, 0, kHighlightMargin);
  auto* bar = verticalScrollBar();
  if (area.height() > visible.height()) {
    bar->setValue(bar->value() + area.center().y() - visible.height() / 2);
  } else if (area.bottom() > visible.bottom()) {
    bar->setValue(bar->value() + area.bottom() - visible.height() + 1);
  } else if (area.top() < visible.top()) {
    bar->setValue(bar->value() + area.top());
  }
}

void ModelPickerResults::selectHighlighted() {
  if (highlighted_ >= 0) select(list_->rowEntries()[static_cast<std::size_t>(highlighted_)]);
}

bool ModelPickerResults::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const int entry = rowEntryAt(help->pos());
      if (entry < 0) {
        QToolTip::hideText();
        return true;
      }
      const auto shown = list_->row(entry);
      if (isOverStar(entry, help->pos())) {
        QToolTip::showText(help->globalPos(), shown.starToolTip(), viewport(),
                           entryStarRect(entry));
      } else {
        QToolTip::showText(help->globalPos(), shown.toolTip(), viewport(), entryRect(entry));
      }
      return true;
    }
    case QEvent::Leave:
      setHoveredStar(-1);
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

void ModelPickerResults::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto position = event->position().toPoint();
  pressed_ = rowEntryAt(position);
  isPressOnStar_ = isOverStar(pressed_, position);
  if (isPressOnStar_) updateEntry(pressed_);
}

// A second click in quick succession counts as a click of its own, as on a button.
void ModelPickerResults::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ModelPickerResults::mouseMoveEvent(QMouseEvent* event) {
  const auto position = event->position().toPoint();
  const int entry = rowEntryAt(position);
  viewport()->setCursor(entry >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setHoveredStar(isOverStar(entry, position) ? entry : -1);
}

void ModelPickerResults::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressed_ < 0) return;
  const int entry = std::exchange(pressed_, -1);
  const bool wasOnStar = std::exchange(isPressOnStar_, false);
  updateEntry(entry);
  const auto position = event->position().toPoint();
  // As with a button, a press counts only where it is let go.
  if (rowEntryAt(position) != entry) return;
  if (!wasOnStar) {
    select(entry);
    return;
  }
  if (!isOverStar(entry, position)) return;
  // A copy: the new favourites replace the results, and this entry with them.
  const auto model = list_->row(entry).model;
  if (actions_.onToggleFavorite) actions_.onToggleFavorite(model);
}

QRect ModelPickerResults::entryRect(int entry) const {
  return withoutSpacing(*list_, entry, visualRect(list_->index(entry)));
}

int ModelPickerResults::rowEntryAt(QPoint position) const {
  const auto index = indexAt(position);
  if (!index.isValid() || list_->isHeader(index.row())) return -1;
  return entryRect(index.row()).contains(position) ? index.row() : -1;
}

QRect ModelPickerResults::entryStarRect(int entry) const {
  const QRect area = entryRect(entry);
  return ModelPickerRow::starRect(area.width()).translated(area.topLeft());
}

bool ModelPickerResults::isOverStar(int entry, QPoint position) const {
  return entry >= 0 && entryStarRect(entry).contains(position);
}

ModelPickerRow::Look ModelPickerResults::lookOf(int entry) const {
  const bool isHighlighted =
      highlighted_ >= 0 && list_->rowEntries()[static_cast<std::size_t>(highlighted_)] == entry;
  const bool isStarHovered = hoveredStar_ == entry;
  return {isHighlighted, isStarHovered, isStarHovered && isPressOnStar_ && pressed_ == entry};
}

void ModelPickerResults::setHoveredStar(int entry) {
  if (hoveredStar_ == entry) return;
  updateEntry(std::exchange(hoveredStar_, entry));
  updateEntry(entry);
}

void ModelPickerResults::updateEntry(int entry) {
  if (entry >= 0 && entry < list_->rowCount()) viewport()->update(visualRect(list_->index(entry)));
}

void ModelPickerResults::select(int entry) {
  // A copy: picking closes the picker, and these results with it.
  const auto picked = list_->row(entry);
  if (actions_.onSelect) actions_.onSelect(picked.model, picked.routeToSelect());
}

}  // namespace brivel::app
