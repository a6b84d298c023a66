#include "chat/view/chat_list_view.hpp"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

#include "chat/view/scroll_to_bottom_button.hpp"
#include "chat/view/text_item_view.hpp"
#include "chat/view/tool_item_view.hpp"

namespace brivel::chat {
namespace {

constexpr int kBottomAnimationMs = 350;
constexpr int kScrollIdleMs = 150;
constexpr int kLiveResizeSettleMs = 200;
constexpr int kScrollStep = 20;

bool isText(const ChatRowSnapshot& row) { return row.content.getIf<TextContent>() != nullptr; }

// True when `positions` is exactly first, first + 1, ..., last - 1.
bool isRun(const std::vector<int>& positions, std::size_t first, std::size_t last) {
  if (positions.size() != last - first) return false;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (positions[i] != static_cast<int>(first + i)) return false;
  }
  return true;
}

}  // namespace

ChatListView::ChatListView(double spacing, QWidget* parent)
    : QAbstractScrollArea(parent),
      spacing_(spacing),
      button_(new ScrollToBottomButton(viewport())) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went with the content would change the width every row is measured at.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(kScrollStep);
  index_.reset({}, spacing_);

  connect(button_, &QAbstractButton::clicked, this, [this] { scrollToBottom(true); });
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
          [this] { handleScrollPhase(ScrollPhase::tracking); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    tracking_ = false;
    handleScrollPhase(ScrollPhase::idle);
  });
  scrollIdle_.setSingleShot(true);
  scrollIdle_.setInterval(kScrollIdleMs);
  connect(&scrollIdle_, &QTimer::timeout, this, [this] {
    tracking_ = false;
    handleScrollPhase(ScrollPhase::idle);
  });
  liveResizeEnd_.setSingleShot(true);
  liveResizeEnd_.setInterval(kLiveResizeSettleMs);
  connect(&liveResizeEnd_, &QTimer::timeout, this, [this] {
    if (!pendingLiveResizeWidth_) return;
    const double width = *pendingLiveResizeWidth_;
    pendingLiveResizeWidth_.reset();
    lastDocumentWidth_ = width;
    if (onContentWidthChange) onContentWidthChange(width);
  });
}

ChatListView::~ChatListView() = default;

// Geometry. Content coordinates run top-down from the oldest row's top; the viewport's bottom
// lies clipMinY above the content's bottom. Content shorter than the viewport sits at its bottom.

double ChatListView::viewportHeightValue() const { return viewport()->height(); }

double ChatListView::maxClipMinY() const {
  return std::max(0.0, index_.totalHeight() - viewportHeightValue());
}

double ChatListView::viewportTopInContent() const {
  return index_.totalHeight() - clipMinY_ - viewportHeightValue();
}

std::optional<std::size_t> ChatListView::rowIndex(const ChatRowID& id) const {
  if (positionsStale_) {
    positions_.clear();
    positions_.reserve(rows_.size());
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      positions_.emplace(std::hash<ChatRowID>{}(rows_[row]->id), row);
    }
    positionsStale_ = false;
  }
  const auto [first, end] = positions_.equal_range(std::hash<ChatRowID>{}(id));
  for (auto found = first; found != end; ++found) {
    if (rows_[found->second]->id == id) return found->second;
  }
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> ChatListView::visibleRange() const {
  if (rows_.empty() || viewportHeightValue() <= 0) return {0, 0};
  const double top = viewportTopInContent();
  const double bottom = top + viewportHeightValue();
  auto first = index_.rowAt(std::max(0.0, top));
  // A top in the spacing below a row starts at the next one.
  if (index_.bottom(first) <= top) ++first;
  auto last = index_.rowAt(bottom);
  if (index_.top(last) >= bottom && last > 0) --last;
  if (first > last || first >= rows_.size()) return {0, 0};
  return {first, last + 1};
}

std::optional<QRectF> ChatListView::rowRect(const ChatRowID& id) const {
  const auto row = rowIndex(id);
  if (!row) return std::nullopt;
  return QRectF(0, index_.top(*row) - viewportTopInContent(), viewport()->width(),
                index_.height(*row));
}

std::vector<ChatRowID> ChatListView::visibleRowIDs() const {
  const auto [first, end] = visibleRange();
  std::vector<ChatRowID> ids;
  for (auto row = first; row < end; ++row) ids.push_back(rows_[row]->id);
  return ids;
}

std::optional<std::size_t> ChatListView::rowAtViewportPoint(QPointF point) const {
  if (rows_.empty()) return std::nullopt;
  const double y = point.y() + viewportTopInContent();
  const auto row = index_.rowAt(y);
  if (y < index_.top(row) || y >= index_.bottom(row)) return std::nullopt;
  return row;
}

std::optional<std::size_t> ChatListView::anchorRow(const PreservedAnchor& anchor) const {
  // The anchor row stays where it was, or moves by the rows added or removed in front of it.
  const auto shifted = anchor.row + rows_.size() - anchor.count;
  for (const auto row : {anchor.row, shifted}) {
    if (row < rows_.size() && rows_[row]->id == anchor.id) return row;
  }
  return rowIndex(anchor.id);
}

double ChatListView::edgeHeight(std::size_t row, ChatAnchorEdge edge) const {
  const double y = edge == ChatAnchorEdge::top ? index_.top(row) : index_.bottom(row);
  return index_.totalHeight() - y;
}

// Applying updates.

void ChatListView::apply(const ChatViewUpdate& update) {
  std::optional<ChatScrollState> state;
  if (update.viewport) state = update.viewport->scrollState;
  const auto anchor = capturePreservedAnchor(state);
  applying_ = true;
  if (update.table) applyTableUpdate(*update.table);
  for (const auto& row : update.rows) applyRowUpdate(row);
  if (update.spacing != spacing_) {
    spacing_ = update.spacing;
    rebuildIndex();
  }
  // Whatever the request, the clip stays within the content.
  setClipMinY(clipMinY_);
  applyScrollState(state, anchor);
  // Earlier pages arrive above a reader who asked for the top: the top stays on screen.
  if (isPinnedToTop_) setClipMinY(maxClipMinY());
  applying_ = false;
  reconcileTextSelection();
  layoutRowViews();
  viewport()->update();
  notifyFollowingBottomIfNeeded();
  notifyNeedEarlierIfNeeded();
  publishActiveMediaTargetsIfNeeded();
  publishViewportPositionIfNeeded();
  updateScrollToBottomButtonVisibility(true);
}

void ChatListView::applyTableUpdate(const ChatTableUpdate& table) {
  const auto previousCount = rows_.size();
  const auto& next = table.rows();
  const auto* incremental = std::get_if<ChatTableUpdate::Incremental>(&table.value);
  // Output arriving at the end is the common case while streaming: extend the index in place.
  const bool appendsOnly =
      incremental && incremental->removed.empty() && next.size() >= previousCount &&
      isRun(incremental->inserted, previousCount, next.size());
  if (appendsOnly) {
    // The rows before keep their snapshots here; replaced ones come as row updates.
    for (auto row = previousCount; row < next.size(); ++row) {
      rows_.push_back(next[row]);
      if (!positionsStale_) positions_.emplace(std::hash<ChatRowID>{}(rows_[row]->id), row);
      index_.append(rows_[row]->heightValue);
    }
    return;
  }
  rows_ = next.toVector();
  // Other rows: the parts kept near may be gone.
  lastMediaReportPlace_.reset();
  // Ids are looked up rarely (anchors, scroll requests, selection): the map is rebuilt on the
  // first lookup, not for every page of earlier history.
  positionsStale_ = true;
  rebuildIndex();
}

void ChatListView::applyRowUpdate(const ChatRowUpdate& update) {
  if (update.semanticIndex < 0 || static_cast<std::size_t>(update.semanticIndex) >= rows_.size())
    return;
  const auto row = static_cast<std::size_t>(update.semanticIndex);
  // A stale update names a row that moved or left; it changes nothing.
  if (rows_[row]->id != update.rowID || !update.newSnapshot) return;
  rows_[row] = update.newSnapshot;
  if (index_.height(row) != update.newSnapshot->heightValue) {
    index_.setHeight(row, update.newSnapshot->heightValue);
  }
}

void ChatListView::rebuildIndex() {
  std::vector<double> heights;
  heights.reserve(rows_.size());
  for (const auto& row : rows_) heights.push_back(row->heightValue);
  index_.reset(heights, spacing_);
}

// Scrolling.

std::optional<ChatListView::PreservedAnchor> ChatListView::capturePreservedAnchor(
    const std::optional<ChatScrollState>& state) const {
  const auto* save = state ? std::get_if<ChatScrollState::SaveVisible>(&state->value) : nullptr;
  if (!save) return std::nullopt;
  const auto [first, end] = visibleRange();
  if (first >= end) return std::nullopt;
  std::size_t row = 0;
  ChatAnchorEdge edge = ChatAnchorEdge::bottom;
  if (const auto* around = std::get_if<ChatSavingSide::Around>(&save->side.value)) {
    const auto found = rowIndex(around->id);
    if (!found) return std::nullopt;
    row = *found;
    edge = around->edge;
  } else {
    // Both sides keep the bottom edge: of the newest row on screen, or of the oldest.
    row = std::holds_alternative<ChatSavingSide::Lower>(save->side.value) ? end - 1 : first;
  }
  return PreservedAnchor{rows_[row]->id, edge, edgeHeight(row, edge) - clipMinY_, row,
                         rows_.size()};
}

void ChatListView::applyScrollState(const std::optional<ChatScrollState>& state,
                                    const std::optional<PreservedAnchor>& anchor) {
  if (!state) return;
  std::visit(
      [&](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, ChatScrollState::Bottom>) {
          scrollToBottom(value.animated);
        } else if constexpr (std::is_same_v<Case, ChatScrollState::Item>) {
          scrollToItem(value.id, value.position, value.inset);
        } else if constexpr (std::is_same_v<Case, ChatScrollState::Top>) {
          scrollClip(maxClipMinY());
        } else if (anchor) {
          if (const auto row = anchorRow(*anchor))
            scrollClip(edgeHeight(*row, anchor->edge) - anchor->offset);
        }
      },
      state->value);
}

void ChatListView::scrollToBottom(bool animated) {
  isPinnedToTop_ = false;
  if (bottomAnimation_) bottomAnimation_->stop();
  if (animated && isVisible() && clipMinY_ != 0) {
    if (!bottomAnimation_) {
      bottomAnimation_ = new QVariantAnimation(this);
      bottomAnimation_->setDuration(kBottomAnimationMs);
      QEasingCurve curve(QEasingCurve::BezierSpline);
      curve.addCubicBezierSegment({0.5, 1.1333333}, {1.0, 1.0}, {1, 1});
      bottomAnimation_->setEasingCurve(curve);
      connect(bottomAnimation_, &QVariantAnimation::valueChanged, this,
              [this](const QVariant& value) {
                setClipMinY(value.toDouble());
                handleBoundsChanged();
              });
      connect(bottomAnimation_, &QVariantAnimation::finished, this, [this] {
        // The end lands on the bottom whatever moved meanwhile.
        setClipMinY(0);
        handleBoundsChanged();
      });
    }
    bottomAnimation_->setStartValue(clipMinY_);
    bottomAnimation_->setEndValue(0.0);
    bottomAnimation_->start();
    return;
  }
  if (clipMinY_ == 0 && !animated) return;
  setClipMinY(0);
  notifyFollowingBottomIfNeeded();
  updateScrollToBottomButtonVisibility(false);
  // The rows at the bottom hold no layout while the engine thinks the reader is elsewhere; no
  // frame may come to report the jump. Inside `apply` the report comes after the whole update.
  if (!applying_) {
    publishActiveMediaTargetsIfNeeded();
    publishViewportPositionIfNeeded();
  }
}

void ChatListView::scrollToItem(const ChatRowID& id, ChatScrollPosition position, double inset) {
  const auto row = rowIndex(id);
  if (!row) return;
  const double vh = viewportHeightValue();
  const double top = edgeHeight(*row, ChatAnchorEdge::top);
  const double bottom = edgeHeight(*row, ChatAnchorEdge::bottom);
  switch (position) {
    case ChatScrollPosition::top:
      return scrollClip(top - vh + inset);
    case ChatScrollPosition::center:
      return scrollClip((top + bottom) / 2 - vh / 2 + inset);
    case ChatScrollPosition::bottom:
      return scrollClip(bottom - inset);
  }
}

void ChatListView::scrollToTop() {
  isPinnedToTop_ = true;
  // Rows far from the viewport hold no layout: going there before the engine has laid them
  // out would show an empty screen. The engine hears of the top first; its frame brings the
  // view there, as the view is pinned.
  const double vh = viewportHeightValue();
  bool isLaidOut = true;
  for (std::size_t row = 0; row < rows_.size() && index_.top(row) < vh; ++row) {
    if (rows_[row]->content.getIf<RowContent::Unloaded>()) isLaidOut = false;
  }
  if (isLaidOut) return scrollClip(maxClipMinY());
  lastReportedClipMinY_ = maxClipMinY();
  if (onViewportPositionChange) onViewportPositionChange(maxClipMinY());
  if (onNeedEarlier) onNeedEarlier();
}

void ChatListView::scrollClip(double y) {
  setClipMinY(y);
  // Inside `apply` the notifications come once, after the whole update.
  if (!applying_) handleBoundsChanged();
}

void ChatListView::setClipMinY(double value) {
  const double clamped = std::clamp(value, 0.0, maxClipMinY());
  const bool moved = clamped != clipMinY_;
  clipMinY_ = clamped;
  syncScrollBar();
  if (moved) {
    layoutRowViews();
    viewport()->update();
  }
}

void ChatListView::syncScrollBar() {
  auto* bar = verticalScrollBar();
  const int maximum = static_cast<int>(std::ceil(maxClipMinY()));
  syncingScrollBar_ = true;
  bar->setPageStep(std::max(1, static_cast<int>(viewportHeightValue())));
  bar->setRange(0, maximum);
  bar->setValue(maximum - static_cast<int>(std::lround(clipMinY_)));
  syncingScrollBar_ = false;
}

void ChatListView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (syncingScrollBar_) return;
  // The user moved the bar: the bar's value is derived, the clip is the state.
  // A running scroll to the bottom goes on: it was asked for, and its end lands on the bottom.
  isPinnedToTop_ = false;
  const auto* bar = verticalScrollBar();
  clipMinY_ = std::clamp(static_cast<double>(bar->maximum() - bar->value()), 0.0, maxClipMinY());
  layoutRowViews();
  viewport()->update();
  handleBoundsChanged();
}

// Notifications.

void ChatListView::handleScrollPhase(ScrollPhase phase) {
  if (onScroll) onScroll(phase);
  if (phase == ScrollPhase::tracking && followPolicy_.isFollowingBottom) {
    followPolicy_.userInitiatedScrollStarted();
    if (onFollowingBottomChanged) onFollowingBottomChanged(false);
  }
  handleBoundsChanged();
}

void ChatListView::handleBoundsChanged() {
  notifyFollowingBottomIfNeeded();
  notifyNeedEarlierIfNeeded();
  publishActiveMediaTargetsIfNeeded();
  publishViewportPositionIfNeeded();
  updateScrollToBottomButtonVisibility(true);
}

void ChatListView::notifyFollowingBottomIfNeeded() {
  const bool was = followPolicy_.isFollowingBottom;
  followPolicy_.apply(clipMinY_);
  if (followPolicy_.isFollowingBottom != was && onFollowingBottomChanged) {
    onFollowingBottomChanged(followPolicy_.isFollowingBottom);
  }
}

void ChatListView::notifyNeedEarlierIfNeeded() {
  const double height = index_.totalHeight();
  const double vh = viewportHeightValue();
  if (height <= 0 || vh <= 0) return;
  const double distanceToTop = std::max(0.0, height - (clipMinY_ + vh));
  if (distanceToTop <= std::max(earlierPrefetchThreshold, 2 * vh) && onNeedEarlier) onNeedEarlier();
}

void ChatListView::updateScrollToBottomButtonVisibility(bool animated) {
  const bool shown =
      !followPolicy_.isFollowingBottom && index_.totalHeight() > viewportHeightValue() + 1;
  buttonVisible_ = shown;
  button_->setShown(shown, animated && isVisible());
}

void ChatListView::propagateSizeIfNeeded() {
  const double width = viewport()->width();
  const double height = viewportHeightValue();
  if (height > 0 && height != lastViewportHeight_) {
    lastViewportHeight_ = height;
    if (onViewportHeightChange) onViewportHeightChange(height);
  }
  if (width <= 0 || width == lastDocumentWidth_) return;
  lastDocumentWidth_ = width;
  // Qt tells no start or end of a live resize: a width that comes within a short while of the
  // one before counts as live and goes out with the rows on screen; the settled width goes out
  // once the widths stop coming. A lone change settles at once.
  const bool live = liveResizeEnd_.isActive();
  liveResizeEnd_.start();
  if (!live) {
    if (onContentWidthChange) onContentWidthChange(width);
    return;
  }
  pendingLiveResizeWidth_ = width;
  if (onLiveContentWidthChange) {
    const auto ids = visibleRowIDs();
    onLiveContentWidthChange(width, {ids.begin(), ids.end()});
  }
}

std::unordered_set<ChatMediaTarget> ChatListView::activeMediaTargets() const {
  const auto [first, end] = visibleRange();
  if (first >= end) return {};
  std::unordered_set<ChatMediaTarget> targets;
  const auto from = first - std::min(first, mediaPrefetchRowWindow);
  const auto to = std::min(rows_.size(), end + mediaPrefetchRowWindow);
  for (auto row = from; row < to; ++row) {
    const auto* media = rows_[row]->content.getIf<MediaContent>();
    if (media) targets.insert(media->target);
  }
  return targets;
}

void ChatListView::publishActiveMediaTargetsIfNeeded() {
  auto targets = activeMediaTargets();
  // The engine measures the rows that came near or left again, and a row can come back at
  // another height (a preview being prepared is not as tall as its image), which moves which
  // rows count as near: one report would set off the next without end. While the screen stays
  // where it was over the same rows, the set only grows.
  const MediaReportPlace place{clipMinY_, viewportHeightValue(), viewport()->width(),
                               rows_.size()};
  if (place == lastMediaReportPlace_) {
    targets.insert(lastActiveMediaTargets_.begin(), lastActiveMediaTargets_.end());
  }
  lastMediaReportPlace_ = place;
  if (targets == lastActiveMediaTargets_) return;
  lastActiveMediaTargets_ = std::move(targets);
  if (onActiveMediaTargetsChange) onActiveMediaTargetsChange(lastActiveMediaTargets_);
}

// A report per scroll step would queue far more engine jobs than the margin the engine lays out
// ahead needs.
void ChatListView::publishViewportPositionIfNeeded() {
  const double step = viewportReportFraction * viewportHeightValue();
  if (step <= 0) return;
  if (lastReportedClipMinY_ && std::abs(clipMinY_ - *lastReportedClipMinY_) < step) return;
  lastReportedClipMinY_ = clipMinY_;
  if (onViewportPositionChange) onViewportPositionChange(clipMinY_);
}

void ChatListView::publishRenderEnvironmentIfNeeded() {
  const ChatRenderEnvironment environment{static_cast<double>(viewport()->width()),
                                          viewportHeightValue(), isVisible()};
  if (lastRenderEnvironment_ == environment) return;
  lastRenderEnvironment_ = environment;
  if (onRenderEnvironmentChange) onRenderEnvironmentChange(environment);
}

// Widget events.

void ChatListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  setClipMinY(clipMinY_);
  button_->setGeometry(ScrollToBottomButton::frameIn(viewport()->width(), viewport()->height()));
  layoutRowViews();
  propagateSizeIfNeeded();
  publishRenderEnvironmentIfNeeded();
  handleBoundsChanged();
}

void ChatListView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  publishRenderEnvironmentIfNeeded();
}

void ChatListView::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  publishRenderEnvironmentIfNeeded();
}

void ChatListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Views hold no colour: a new palette only needs a repaint.
  if (event->type() == QEvent::PaletteChange) viewport()->update();
}

void ChatListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const auto appearance = ChatColors::appearanceOf(palette());
  const double top = viewportTopInContent();
  const QRectF clip = event->rect();
  const auto [first, end] = visibleRange();
  for (auto row = first; row < end; ++row) {
    const auto& snapshot = *rows_[row];
    if (isText(snapshot)) continue;
    const QRectF rect(0, index_.top(row) - top, viewport()->width(), snapshot.heightValue);
    if (!rect.intersects(clip)) continue;
    if (const auto* media = snapshot.content.getIf<MediaContent>()) {
      mediaRows_.paint(painter, *media, rect, appearance);
      continue;
    }
    smallRows_.paint(painter, snapshot.content, rect, appearance);
  }
}

// Row views: text rows on screen get a view each, reused from a pool; nothing else has one.

void ChatListView::layoutRowViews() {
  const auto [first, end] = visibleRange();
  std::unordered_set<ChatRowID> onScreen;
  const double top = viewportTopInContent();
  for (auto row = first; row < end; ++row) {
    const auto& snapshot = rows_[row];
    const auto* content = snapshot->content.getIf<TextContent>();
    if (!content) continue;
    onScreen.insert(snapshot->id);
    auto found = textViews_.find(snapshot->id);
    if (found == textViews_.end()) {
      TextItemView* view = nullptr;
      if (spareTextViews_.empty()) {
        view = new TextItemView(viewport());
        view->setMouseTracking(true);
        view->onAction = [this, view](const TextRowAction& action) {
          for (const auto& [id, entry] : textViews_) {
            if (entry.view == view && onHit) return onHit(id, ChatRowAction{action});
          }
        };
      } else {
        view = spareTextViews_.back();
        spareTextViews_.pop_back();
      }
      found = textViews_.emplace(snapshot->id, TextRowView{view, nullptr}).first;
    }
    auto& entry = found->second;
    const QRect geometry(0, static_cast<int>(std::lround(index_.top(row) - top)),
                         viewport()->width(), static_cast<int>(std::ceil(snapshot->heightValue)));
    if (entry.view->geometry() != geometry) entry.view->setGeometry(geometry);
    if (entry.bound != snapshot) {
      entry.bound = snapshot;
      std::optional<TextSelectionRange> selection;
      if (selection_ && selection_->row == snapshot->id) selection = selection_->range;
      entry.view->bind(*content, std::string(snapshot->id.raw()), selection);
    }
    if (entry.view->isHidden()) entry.view->show();
  }
  for (auto it = textViews_.begin(); it != textViews_.end();) {
    if (onScreen.contains(it->first)) {
      ++it;
      continue;
    }
    it->second.view->hide();
    spareTextViews_.push_back(it->second.view);
    it = textViews_.erase(it);
  }
  layoutToolViews(first, end);
  button_->raise();
}

void ChatListView::layoutToolViews(std::size_t first, std::size_t end) {
  std::unordered_set<ChatRowID> onScreen;
  const double top = viewportTopInContent();
  for (auto row = first; row < end; ++row) {
    const auto& snapshot = rows_[row];
    if (!snapshot->content.getIf<ToolContent>()) continue;
    onScreen.insert(snapshot->id);
    auto found = toolViews_.find(snapshot->id);
    if (found == toolViews_.end()) {
      ToolItemView* view = nullptr;
      if (spareToolViews_.empty()) {
        view = new ToolItemView(viewport());
        view->onAction = [this, view](const ChatRowAction& action) {
          if (onHit && view->row()) onHit(view->row()->id, action);
        };
      } else {
        view = spareToolViews_.back();
        spareToolViews_.pop_back();
      }
      found = toolViews_.emplace(snapshot->id, view).first;
    }
    auto* view = found->second;
    const QRect geometry(0, static_cast<int>(std::lround(index_.top(row) - top)),
                         viewport()->width(), static_cast<int>(std::ceil(snapshot->heightValue)));
    if (view->geometry() != geometry) view->setGeometry(geometry);
    if (view->row() != snapshot) view->bind(snapshot);
    if (view->isHidden()) view->show();
  }
  for (auto it = toolViews_.begin(); it != toolViews_.end();) {
    if (onScreen.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->hide();
    spareToolViews_.push_back(it->second);
    it = toolViews_.erase(it);
  }
}

ToolItemView* ChatListView::toolViewFor(const ChatRowID& id) const {
  const auto found = toolViews_.find(id);
  return found == toolViews_.end() ? nullptr : found->second;
}

TextItemView* ChatListView::textViewFor(const ChatRowID& id) const {
  const auto found = textViews_.find(id);
  return found == textViews_.end() ? nullptr : found->second.view;
}

}  // namespace brivel::chat
