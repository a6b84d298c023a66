#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_calendar.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/rows/chat_row.hpp"
#include "chat/rows/chat_row_change_set.hpp"
#include "chat/rows/chat_row_id.hpp"
#include "chat/rows/chat_row_list.hpp"
#include "chat/rows/chat_scroll_state.hpp"
#include "chat/rows/row_measurer.hpp"
#include "chat/rows/row_plan.hpp"
#include "chat/rows/row_plan_builder.hpp"

namespace brivel::chat {

/// Holds the transcript's rows between the render engine's steps and turns each new timeline
/// into change sets: plans are matched to rows by identity, a surviving row measures again only
/// when its plan or the width changed, and the result is described as one change set.
/// Also keeps the measuring width, snapped to 8-point steps, and the user's explicit tool-card
/// expansions and collapses.
///
/// Rows far from the viewport keep only their id, height and flags: the store unloads the rows
/// more than releaseScreens viewport heights away and lays out again, at the same width and
/// through the same measurer, the rows that come within layoutAheadScreens, so the rows reach
/// the view laid out before they are on screen and a long transcript does not keep every row's
/// layout. The gap between the two distances keeps a row that wavers at the edge from being laid
/// out again and again.
///
/// A first fill into a viewport of known height lays out only the newest rows, up to the first
/// that reaches the viewport's top: the view shows them at once, however large or many the rows
/// above. The plans above stay unmeasured until measureEarlier() lays them out, a screen at a
/// time, and inserts them above the rows shown; the view keeps its place from the content's
/// bottom, so what shows does not move.
///
/// Owned by the render engine and used only on its thread; no lock. While a reply streams and
/// the sealed messages are the same shared list as in the last step, only the streaming
/// message's rows are planned and reconciled again; the change sets are those a full rebuild
/// would give.
class ChatRowStore {
 public:
  using ActivityIDs = RowPlanBuilder::ActivityIDs;
  using TimelinePtr = std::shared_ptr<const ChatTimeline>;

  static constexpr double maxEffectiveWidth = 760;
  static constexpr double layoutAheadScreens = 2;
  static constexpr double releaseScreens = 4;

  /// `measurer` is borrowed: the engine owns it and outlives the store.
  ChatRowStore(double width, double spacing, RowMeasurer& measurer,
               ChatCalendar calendar = ChatCalendar::local());
  ~ChatRowStore();
  ChatRowStore(const ChatRowStore&) = delete;
  ChatRowStore& operator=(const ChatRowStore&) = delete;

  /// Records the timeline, forgets tool choices for calls it no longer holds and reconciles.
  /// While plans above the rows are unmeasured (a first fill into a viewport of known height,
  /// unless the view asks for the top), the plans above the earliest row kept stay unmeasured,
  /// and only the rows that reach the viewport's top from the bottom are laid out.
  [[nodiscard]] ChatRowChangeSet submit(TimelinePtr timeline,
                                        std::optional<ChatScrollState> scrollState);
  /// Lays out the rest of the rows that the first fill laid out only at their bottom (a prompt
  /// of hundreds of paragraphs, of which the viewport shows the last); once none is left, the
  /// unmeasured plans just above the first row, about a viewport's height of them (one row at
  /// least), inserted at the top. Nothing when neither is left.
  [[nodiscard]] std::optional<ChatRowChangeSet> measureEarlier();
  /// Negative heights count as 0; lets a first fill lay out the viewport first and sizes the
  /// near rows. Until a height is known every row stays loaded.
  void setViewportHeight(double height);
  /// Where the view's viewport is: its bottom `clipMinY` above the content's bottom (0 until
  /// told). Loads the rows that came near and unloads those that went far; nothing when none
  /// changed.
  [[nodiscard]] std::optional<ChatRowChangeSet> setViewportPosition(double clipMinY);
  /// Loads the unloaded rows near the viewport and unloads the loaded rows far from it, as the
  /// rows stand now; the engine calls it after every step, so rows measured far away give their
  /// layouts back at once. Nothing when no row changed.
  [[nodiscard]] std::optional<ChatRowChangeSet> settleResidency();
  /// Re-measures every row measured at another width; nothing before the first submit, or when
  /// no row's size or content changed.
  [[nodiscard]] std::optional<ChatRowChangeSet> setWidth(double width);
  /// The live-resize variant: re-measures only the rows named in `visibleIDs`; the others catch
  /// up at the next `setWidth(double)` or reconciliation.
  [[nodiscard]] std::optional<ChatRowChangeSet> setWidth(
      double width, const std::unordered_set<ChatRowID>& visibleIDs);
  /// Flips the card of one tool call of the last timeline and asks the view to keep the card's
  /// top edge in place; nothing when no tool call has this id.
  [[nodiscard]] std::optional<ChatRowChangeSet> toggleToolExpansion(const ChatActivityID& id);
  /// Measures again the media rows whose target `isAffected` (those that came near the viewport
  /// or left it, after the measurer was told); nothing when none of them changed.
  [[nodiscard]] std::optional<ChatRowChangeSet> remeasureMedia(
      const std::function<bool(const ChatMediaTarget&)>& isAffected);
  /// Forgets every explicit expansion and collapse.
  void resetPresentationState();

  /// The column width for `width` (at most 760) floored to a multiple of 8; never negative.
  [[nodiscard]] static double snap(double width);

  [[nodiscard]] double effectiveWidth() const noexcept { return effective_; }
  /// Whether plans above the first row wait for measureEarlier().
  [[nodiscard]] bool hasUnmeasuredPlans() const noexcept { return !unmeasured_.empty(); }
  /// Whether measureEarlier() has anything left to lay out.
  [[nodiscard]] bool hasLayoutLeft() const noexcept {
    return !unmeasured_.empty() || !bottomOnly_.empty();
  }
  [[nodiscard]] const ActivityIDs& expandedToolIDs() const noexcept { return expandedToolIDs_; }
  [[nodiscard]] const ActivityIDs& collapsedToolIDs() const noexcept { return collapsedToolIDs_; }

 private:
  using Rows = std::vector<ChatRow*>;
  using RowsByID = std::unordered_map<ChatRowID, std::unique_ptr<ChatRow>>;
  struct Diff {
    ChatRowTableChange table;
    std::vector<int> updated;
  };
  /// What the fast path needs of the last full reconciliation: the rows before the streaming
  /// message's came from these sealed messages and presentation choices.
  struct Prefix {
    TimelinePtr timeline;
    std::size_t rowCount = 0;
    ActivityIDs sealedToolIDs;
  };

  /// Forgets the choices for tool calls the timeline no longer holds.
  void pruneToolPresentationState(const std::function<bool(const ChatActivityID&)>& isInTimeline);
  [[nodiscard]] ChatRowChangeSet submitAnywhere(TimelinePtr timeline,
                                                std::optional<ChatScrollState> scrollState);
  [[nodiscard]] ChatRowChangeSet reconcile(std::optional<ChatScrollState> scrollState);
  /// Reconciliation of the rows from `offset` on; the rows before it stay as they are. A plan
  /// whose row is in `made` takes that row, laid out already for this step.
  [[nodiscard]] ChatRowChangeSet reconcileFrom(std::size_t offset, std::vector<RowPlan> plans,
                                               std::optional<ChatScrollState> scrollState,
                                               RowsByID made = {});
  /// Leaves unmeasured the plans above the earliest row kept and above the rows that reach the
  /// viewport's top from the bottom, and reconciles the rest.
  [[nodiscard]] ChatRowChangeSet reconcileViewportFirst(
      std::vector<RowPlan> plans, std::optional<ChatScrollState> scrollState);
  [[nodiscard]] bool canReconcileStreamingTail(const ChatTimeline& timeline) const;
  [[nodiscard]] ChatRowChangeSet reconcileStreamingTail(std::optional<ChatScrollState> scrollState);
  void rememberPrefix(std::size_t planCount);
  [[nodiscard]] std::unique_ptr<ChatRow> make(RowPlan plan);
  /// A row measured only at its bottom, `height` tall, where its measurer can.
  [[nodiscard]] std::unique_ptr<ChatRow> makeBottom(RowPlan plan, double height);
  /// Lays out the whole of the rows measured only at their bottom; nothing when none changed.
  [[nodiscard]] std::optional<ChatRowChangeSet> layOutWholeRows();
  /// The snapshots of every row, taken again from position `offset` on; the rows before it kept
  /// theirs since the last list, which shares them.
  [[nodiscard]] ChatRowList snapshotsFrom(std::size_t offset);
  /// Compares the rows themselves: the store keeps one row per identity, so two lists hold the
  /// same row exactly where they hold the same id, and no id is copied. Every row of `previous`
  /// must still be alive, so no new row can take a removed one's address.
  [[nodiscard]] static Diff diffRows(const Rows& previous, const Rows& current,
                                     std::vector<int> dirtyUpdated, std::size_t offset,
                                     std::size_t totalCount);
  [[nodiscard]] std::optional<ChatRowChangeSet> widthChangeSet(std::vector<int> updated);

  RowMeasurer& measurer_;
  ChatCalendar calendar_;
  double spacing_;
  double rawWidth_;
  double effective_;
  double viewportHeight_ = 0;
  double clipMinY_ = 0;
  /// Display order; the rows themselves are owned by `rowsByID_`, and both always hold the
  /// same rows.
  Rows rows_;
  RowsByID rowsByID_;
  /// The snapshots of `rows_` as of the last change set.
  ChatRowList snapshots_;
  TimelinePtr lastTimeline_;
  ActivityIDs expandedToolIDs_;
  ActivityIDs collapsedToolIDs_;
  std::optional<Prefix> prefix_;
  /// The plans above the first row that are not laid out yet, top first.
  std::vector<RowPlan> unmeasured_;
  /// The rows of the first fill laid out only at their bottom, until measureEarlier() lays out
  /// the rest (any other measure of them lays out the whole).
  std::vector<ChatRowID> bottomOnly_;
  /// A live resize left rows measured at an older width, which a full reconciliation measures
  /// again; the fast path waits until none is left.
  bool hasStaleWidths_ = false;
};

}  // namespace brivel::chat
