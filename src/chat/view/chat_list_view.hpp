#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat/markdown/text_selection_range.hpp"
#include "chat/rows/chat_view_update.hpp"
#include "chat/view/chat_row_action.hpp"
#include "chat/view/follow_policy.hpp"
#include "chat/view/media_row_painter.hpp"
#include "chat/view/row_height_index.hpp"
#include "chat/view/small_row_painter.hpp"

class QVariantAnimation;

namespace brivel::chat {

class ScrollToBottomButton;
class TextItemView;
class ToolItemView;

/// What the host needs before it renders: the viewport's size and whether the view is shown.
struct ChatRenderEnvironment {
  double width = 0;
  double viewportHeight = 0;
  bool isMounted = false;

  [[nodiscard]] bool isReady() const { return isMounted && width > 0 && viewportHeight > 0; }
  bool operator==(const ChatRenderEnvironment&) const = default;
};

/// The transcript's scroll view: a bottom-anchored list of the render engine's rows. The host
/// hands it every view update of every frame, in order, through `apply`; the view keeps the
/// reader's place across them, follows the newest output while the reader is at the bottom and
/// reports its geometry, its need for earlier history and the actions of its rows through the
/// callbacks, each only on a change (the earlier-history request on every check that passes).
///
/// The scroll state is `clipMinY`, the distance of the viewport's bottom above the content's
/// bottom, so that rows growing or arriving above the viewport leave the screen as it is; the
/// scroll bar is derived from it. Text and tool rows get pooled views for the rows on screen
/// only; the other rows are painted by the view itself. GUI thread only.
class ChatListView : public QAbstractScrollArea {
 public:
  static constexpr double earlierPrefetchThreshold = 1600;

  explicit ChatListView(double spacing, QWidget* parent = nullptr);
  ~ChatListView() override;

  void apply(const ChatViewUpdate& update);

  [[nodiscard]] bool isFollowingBottom() const noexcept { return followPolicy_.isFollowingBottom; }
  /// Home was pressed and the reader has not scrolled since: the view stays at the top.
  [[nodiscard]] bool isPinnedToTop() const noexcept { return isPinnedToTop_; }
  [[nodiscard]] double clipMinY() const noexcept { return clipMinY_; }
  [[nodiscard]] double contentHeight() const { return index_.totalHeight(); }
  [[nodiscard]] const std::vector<ChatRowSnapshotPtr>& rows() const noexcept { return rows_; }
  /// The row's rectangle in viewport coordinates, or nothing for an unknown id.
  [[nodiscard]] std::optional<QRectF> rowRect(const ChatRowID& id) const;
  /// The rows that meet the viewport, top first.
  [[nodiscard]] std::vector<ChatRowID> visibleRowIDs() const;
  [[nodiscard]] bool isScrollToBottomButtonVisible() const noexcept { return buttonVisible_; }
  [[nodiscard]] ScrollToBottomButton* scrollToBottomButton() const noexcept { return button_; }
  /// The selected row and range, when there is a selection.
  [[nodiscard]] std::optional<std::pair<ChatRowID, TextSelectionRange>> textSelection() const;

  void scrollToBottom(bool animated);
  /// Brings the first row on screen once it is laid out, and keeps the view there as earlier
  /// history comes in above.
  void scrollToTop();
  void scrollToItem(const ChatRowID& id, ChatScrollPosition position, double inset);
  /// Puts the viewport's bottom `y` above the content's bottom, clamped to the content.
  void scrollClip(double y);

  std::function<void(ScrollPhase)> onScroll;
  std::function<void()> onNeedEarlier;
  std::function<void(const ChatRowID&, const ChatRowAction&)> onHit;
  std::function<void(bool)> onFollowingBottomChanged;
  std::function<void(double)> onContentWidthChange;
  std::function<void(double, const std::unordered_set<ChatRowID>&)> onLiveContentWidthChange;
  std::function<void(double)> onViewportHeightChange;
  std::function<void(const ChatRenderEnvironment&)> onRenderEnvironmentChange;
  /// The media parts of the rows on screen and up to mediaPrefetchRowWindow rows beyond each
  /// end; called when that set changes.
  std::function<void(const std::unordered_set<ChatMediaTarget>&)> onActiveMediaTargetsChange;
  /// The scroll state (clipMinY), for the engine to lay out the rows near the viewport ahead of
  /// it: called once the viewport has moved viewportReportFraction of its height since the last
  /// call, and at the first layout.
  std::function<void(double)> onViewportPositionChange;
  static constexpr double viewportReportFraction = 0.25;

  static constexpr std::size_t mediaPrefetchRowWindow = 12;
  [[nodiscard]] std::unordered_set<ChatMediaTarget> activeMediaTargets() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct PreservedAnchor {
    ChatRowID id;
    ChatAnchorEdge edge;
    double offset;      // the edge's height above the viewport's bottom before the update
    std::size_t row;    // where the row was
    std::size_t count;  // of all rows then
  };
  struct TextRowView {
    TextItemView* view;
    ChatRowSnapshotPtr bound;
  };
  struct Selection {
    ChatRowID row;
    TextSelectionRange range;
    // The row when it last held its text: a row released far off screen is copied from it.
    ChatRowSnapshotPtr source;
  };
  struct Anchor {
    ChatRowID row;
    QPointF point;  // in the row view
  };
  struct Press {
    ChatRowID row;
    QPointF origin;  // in the row view
    bool dragging = false;
  };

  [[nodiscard]] double viewportHeightValue() const;
  [[nodiscard]] double maxClipMinY() const;
  /// The content's y (top at 0) at the viewport's top.
  [[nodiscard]] double viewportTopInContent() const;
  [[nodiscard]] std::optional<std::size_t> rowIndex(const ChatRowID& id) const;
  [[nodiscard]] std::optional<std::size_t> anchorRow(const PreservedAnchor& anchor) const;
  /// The first and one past the last row that meet the viewport.
  [[nodiscard]] std::pair<std::size_t, std::size_t> visibleRange() const;
  [[nodiscard]] std::optional<std::size_t> rowAtViewportPoint(QPointF point) const;
  /// The height of a row's edge above the content's bottom.
  [[nodiscard]] double edgeHeight(std::size_t row, ChatAnchorEdge edge) const;

  [[nodiscard]] std::optional<PreservedAnchor> capturePreservedAnchor(
      const std::optional<ChatScrollState>& state) const;
  void applyScrollState(const std::optional<ChatScrollState>& state,
                        const std::optional<PreservedAnchor>& anchor);
  void applyTableUpdate(const ChatTableUpdate& table);
  void applyRowUpdate(const ChatRowUpdate& update);
  void rebuildIndex();
  void setClipMinY(double value);
  void syncScrollBar();
  void layoutRowViews();
  /// Tool rows on screen get a card view each, reused from a pool like text rows' views.
  void layoutToolViews(std::size_t first, std::size_t end);
  [[nodiscard]] ToolItemView* toolViewFor(const ChatRowID& id) const;
  void reconcileTextSelection();
  void setSelection(std::optional<Selection> selection);
  [[nodiscard]] std::optional<Selection> selectionIn(
      const ChatRowSnapshotPtr& row, const std::optional<TextSelectionRange>& range) const;
  /// Hands the selected text to the host; false when there is nothing to copy.
  bool copySelectedText();
  [[nodiscard]] TextItemView* textViewFor(const ChatRowID& id) const;
  /// A click on a row: its action goes to the host. False when it asks for nothing.
  bool dispatchClick(const ChatRowSnapshot& row, QPointF pointInRow);
  void updateHoverCursor(QPointF point);

  void handleScrollPhase(ScrollPhase phase);
  void handleBoundsChanged();
  void notifyFollowingBottomIfNeeded();
  void notifyNeedEarlierIfNeeded();
  void updateScrollToBottomButtonVisibility(bool animated);
  void propagateSizeIfNeeded();
  void publishRenderEnvironmentIfNeeded();
  void publishActiveMediaTargetsIfNeeded();
  void publishViewportPositionIfNeeded();
  void userScrollStep();

  std::vector<ChatRowSnapshotPtr> rows_;
  // Row positions by the hash of their id, each checked against the row on lookup: a map
  // keyed by the ids themselves would hold a copy of every row's id.
  mutable std::unordered_multimap<std::size_t, std::size_t> positions_;
  mutable bool positionsStale_ = false;
  RowHeightIndex index_;
  double spacing_;
  double clipMinY_ = 0;
  FollowPolicy followPolicy_;
  SmallRowPainter smallRows_;
  MediaRowPainter mediaRows_;
  std::unordered_set<ChatMediaTarget> lastActiveMediaTargets_;
  // Where the screen stood at the last report of the media rows near it.
  struct MediaReportPlace {
    double clipMinY = 0;
    double viewportHeight = 0;
    int viewportWidth = 0;
    std::size_t rowCount = 0;
    bool operator==(const MediaReportPlace&) const = default;
  };
  std::optional<MediaReportPlace> lastMediaReportPlace_;
  std::optional<double> lastReportedClipMinY_;

  std::unordered_map<ChatRowID, TextRowView> textViews_;
  std::vector<TextItemView*> spareTextViews_;
  std::unordered_map<ChatRowID, ToolItemView*> toolViews_;
  std::vector<ToolItemView*> spareToolViews_;
  std::optional<Selection> selection_;
  std::optional<Anchor> anchor_;
  std::optional<Press> press_;

  ScrollToBottomButton* button_;
  bool buttonVisible_ = false;
  QVariantAnimation* bottomAnimation_ = nullptr;
  QTimer scrollIdle_;
  bool tracking_ = false;
  bool syncingScrollBar_ = false;
  bool applying_ = false;
  // Home asks for the top of the history, not of the rows loaded then: until the reader scrolls
  // otherwise, every update leaves the view at the top, while earlier pages come in above.
  bool isPinnedToTop_ = false;

  QTimer liveResizeEnd_;
  std::optional<double> pendingLiveResizeWidth_;
  double lastDocumentWidth_ = 0;
  double lastViewportHeight_ = 0;
  std::optional<ChatRenderEnvironment> lastRenderEnvironment_;
};

}  // namespace brivel::chat
