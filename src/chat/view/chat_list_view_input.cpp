// The list view's input: wheel and keys, presses and drags over rows, the text selection they
// make and its copy.
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "chat/view/chat_list_view.hpp"
#include "chat/view/text_item_view.hpp"
#include "chat/view/tool_item_view.hpp"

namespace brivel::chat {
namespace {

constexpr double kDragThreshold = 3;

}  // namespace

void ChatListView::userScrollStep() {
  if (!tracking_) {
    tracking_ = true;
    handleScrollPhase(ScrollPhase::tracking);
  } else {
    handleScrollPhase(ScrollPhase::interacting);
  }
  scrollIdle_.start();
}

void ChatListView::wheelEvent(QWheelEvent* event) {
  isPinnedToTop_ = false;
  userScrollStep();
  QAbstractScrollArea::wheelEvent(event);
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
  // A copy that finds nothing to copy is an ordinary key press.
  if (event->matches(QKeySequence::Copy) && copySelectedText()) return event->accept();
  switch (event->key()) {
    case Qt::Key_Home:
      userScrollStep();
      return scrollToTop();
    case Qt::Key_End:
      userScrollStep();
      return scrollToBottom(false);
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      isPinnedToTop_ = false;
      userScrollStep();
      break;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool ChatListView::copySelectedText() {
  if (!selection_) return false;
  // The selected row may be far off screen, its view long reused: the text comes from its
  // content, or, while the row holds no layout, from the content it had when it was selected.
  const auto row = rowIndex(selection_->row);
  if (!row) return false;
  const ChatRowSnapshot* source = rows_[*row].get();
  if (source->content.getIf<RowContent::Unloaded>()) source = selection_->source.get();
  const auto* content = source ? source->content.getIf<TextContent>() : nullptr;
  if (!content || content->isStreaming) return false;
  const auto text = content->selectedText(selection_->range.range);
  if (!text || text->empty()) return false;
  if (onHit) {
    onHit(selection_->row,
          ChatRowAction{TextRowAction::copyText(std::string(selection_->row.raw()), *text)});
  }
  return true;
}

std::optional<std::pair<ChatRowID, TextSelectionRange>> ChatListView::textSelection() const {
  if (!selection_) return std::nullopt;
  return std::pair{selection_->row, selection_->range};
}

void ChatListView::setSelection(std::optional<Selection> selection) {
  if (selection && selection->range.isEmpty()) selection.reset();
  // An anchor lives only beside a selection, or between a press and its release.
  if (!selection) anchor_.reset();
  if (selection_ && (!selection || selection->row != selection_->row)) {
    if (auto* view = textViewFor(selection_->row)) view->setSelection(std::nullopt);
  }
  selection_ = std::move(selection);
  if (selection_) {
    if (auto* view = textViewFor(selection_->row)) view->setSelection(selection_->range);
  }
}

std::optional<ChatListView::Selection> ChatListView::selectionIn(
    const ChatRowSnapshotPtr& row, const std::optional<TextSelectionRange>& range) const {
  if (!range) return std::nullopt;
  return Selection{row->id, *range, row};
}

void ChatListView::reconcileTextSelection() {
  if (!selection_) return;
  const auto row = rowIndex(selection_->row);
  const auto* content = row ? rows_[*row]->content.getIf<TextContent>() : nullptr;
  // A row far from the viewport keeps its selection while unloaded: it is laid out again to the
  // same text.
  const bool isUnloaded = row && rows_[*row]->content.getIf<RowContent::Unloaded>() != nullptr;
  const bool keeps =
      isUnloaded || (content && !content->isStreaming &&
                     selection_->range.range.location + selection_->range.range.length <=
                         content->attributedText->length());
  if (!keeps) {
    setSelection(std::nullopt);
    press_.reset();
    return;
  }
  if (content) selection_->source = rows_[*row];
}

void ChatListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const auto row = rowAtViewportPoint(event->position());
  if (!row) {
    // A press beside every row ends the selection too.
    setSelection(std::nullopt);
    return QAbstractScrollArea::mousePressEvent(event);
  }
  const auto& snapshot = rows_[*row];
  auto* view = textViewFor(snapshot->id);
  const auto* content = snapshot->content.getIf<TextContent>();
  const auto* card = toolViewFor(snapshot->id);
  // In the row's own coordinates, as its view or painter lays it out.
  const auto rowTop = QPointF(0, index_.top(*row) - viewportTopInContent());
  const auto local = view   ? event->position() - view->pos()
                     : card ? event->position() - card->pos()
                            : event->position() - rowTop;
  if (view && content && !content->isStreaming && view->canStartSelection(local)) {
    event->accept();
    // Shift extends from where the selection in this row began; the release is then no click.
    if (event->modifiers().testFlag(Qt::ShiftModifier) && anchor_ && anchor_->row == snapshot->id) {
      press_ = Press{snapshot->id, anchor_->point, true};
      setSelection(selectionIn(snapshot, view->selectionRange(anchor_->point, local)));
      return;
    }
    // The click of a press on text waits for the release: it may become a drag. A selection in
    // the pressed row stays visible until then.
    if (selection_ && selection_->row != snapshot->id) setSelection(std::nullopt);
    anchor_ = Anchor{snapshot->id, local};
    press_ = Press{snapshot->id, local};
    return;
  }
  // Anything else pressed ends the selection before it acts, whether it acts or not.
  setSelection(std::nullopt);
  if (dispatchClick(*snapshot, local)) return event->accept();
  QAbstractScrollArea::mousePressEvent(event);
}

// Text rows set their own cursors; over a media row's retry label or image the hand shows.
void ChatListView::updateHoverCursor(QPointF point) {
  const auto row = rowAtViewportPoint(point);
  const auto* media = row ? rows_[*row]->content.getIf<MediaContent>() : nullptr;
  const bool isActionable =
      media && MediaRowPainter::hit(
                   *media, {static_cast<double>(viewport()->width()), rows_[*row]->heightValue},
                   point - QPointF(0, index_.top(*row) - viewportTopInContent()));
  if (isActionable) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else {
    viewport()->unsetCursor();
  }
}

bool ChatListView::dispatchClick(const ChatRowSnapshot& row, QPointF pointInRow) {
  std::optional<ChatRowAction> action;
  if (const auto* view = textViewFor(row.id)) {
    if (auto hit = view->hit(pointInRow)) action = ChatRowAction{std::move(*hit)};
  } else if (const auto* card = toolViewFor(row.id)) {
    action = card->hit(pointInRow);
  } else if (const auto* branch = row.content.getIf<BranchContent>()) {
    action = SmallRowPainter::branchHit(*branch);
  } else if (const auto* media = row.content.getIf<MediaContent>()) {
    action = MediaRowPainter::hit(
        *media, {static_cast<double>(viewport()->width()), row.heightValue}, pointInRow);
  }
  if (!action) return false;
  if (onHit) onHit(row.id, *action);
  return true;
}

void ChatListView::mouseMoveEvent(QMouseEvent* event) {
  if (!press_) {
    updateHoverCursor(event->position());
    return QAbstractScrollArea::mouseMoveEvent(event);
  }
  event->accept();
  // The end moves within the pressed row wherever the pointer goes: a selection spans no rows.
  const auto row = rowIndex(press_->row);
  auto* view = textViewFor(press_->row);
  const auto* content = row ? rows_[*row]->content.getIf<TextContent>() : nullptr;
  if (!view || !content) {
    setSelection(std::nullopt);
    press_.reset();
    return;
  }
  const auto local = event->position() - view->pos();
  const auto moved = local - press_->origin;
  if (!press_->dragging && std::hypot(moved.x(), moved.y()) < kDragThreshold) return;
  press_->dragging = true;
  if (!anchor_) anchor_ = Anchor{press_->row, press_->origin};
  setSelection(selectionIn(rows_[*row], view->selectionRange(press_->origin, local)));
}

void ChatListView::mouseReleaseEvent(QMouseEvent* event) {
  if (!press_) return QAbstractScrollArea::mouseReleaseEvent(event);
  event->accept();
  const auto press = *press_;
  press_.reset();
  if (press.dragging) return;
  const auto row = rowIndex(press.row);
  const auto* view = textViewFor(press.row);
  // A click on text that asks for nothing clears the selection; one on a link keeps it.
  if (!row || !view || !dispatchClick(*rows_[*row], event->position() - view->pos())) {
    setSelection(std::nullopt);
  }
}

}  // namespace brivel::chat
