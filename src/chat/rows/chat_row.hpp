#pragma once

#include <memory>

#include "chat/rows/chat_row_id.hpp"
#include "chat/rows/chat_row_snapshot.hpp"
#include "chat/rows/row_measurer.hpp"
#include "chat/rows/row_plan.hpp"

namespace brivel::chat {

/// One measured row of the transcript: the plan it shows and its snapshot at the width it was
/// last measured at. A row far from the viewport may be unloaded: its snapshot then keeps only
/// the id, height and flags, and loading it lays the plan out again at the same width. Owned by
/// the row store, which keeps one row per identity for as long as the identity stays planned;
/// touched only on the engine's thread.
class ChatRow {
 public:
  static constexpr double dividerHeight = 24;
  static constexpr double branchControlHeight = 28;
  static constexpr double holeHeight = 36;
  static constexpr double bottomTailHeight = 14;

  /// Measures `plan` at `width` at once. `measurer` is borrowed: the engine that owns it
  /// outlives its row store and every row.
  ChatRow(RowPlan plan, double width, RowMeasurer& measurer);
  /// Measures only as much of `plan`'s bottom as makes it `height` tall where the measurer can
  /// (RowMeasurer::measureBottom); layOutWhole() lays the rest out.
  ChatRow(RowPlan plan, double width, RowMeasurer& measurer, double height);

  /// "msg-<message>-content-<part>" for the four kinds of message part, "tool-<activity>",
  /// "divider-<whole seconds since 1970, truncated toward zero>", "branch-<base message or
  /// root>", "hole-<edge>" and "bottom-tail". Nothing is measured.
  [[nodiscard]] static ChatRowID idFor(const RowPlan& plan);

  /// Takes the new plan. A changed plan is measured anew and reported as changed even when the
  /// result equals the old one; an equal plan is only re-sized to `width`.
  bool update(RowPlan plan, double width);
  /// Measures again when `width` differs from the last measuring width; true when the height
  /// or the content changed. The id never changes.
  bool makeSize(double width);
  /// Measures again at the last width, for a change the plan does not show (a media row
  /// keeping or releasing its pixels); true when the height or the content changed.
  bool measureAgain();
  /// Lays out the whole of a row measured only at its bottom; true when it was.
  bool layOutWhole();
  /// Releases the layout: the snapshot becomes RowContent::Unloaded with the same id, height and
  /// flags. True when the row was loaded. Measuring loads the row again.
  bool unload();
  /// Lays the plan out again at the last width, through the same measurer as the first measure;
  /// true when the row was unloaded.
  bool load();

  [[nodiscard]] const ChatRowID& id() const noexcept { return snapshot_->id; }
  [[nodiscard]] const RowPlan& plan() const noexcept { return plan_; }
  [[nodiscard]] double heightValue() const noexcept { return snapshot_->heightValue; }
  [[nodiscard]] double lastMeasuredWidth() const noexcept { return lastMeasuredWidth_; }
  [[nodiscard]] const ChatRowSnapshotPtr& snapshot() const noexcept { return snapshot_; }
  [[nodiscard]] bool isLoaded() const noexcept { return isLoaded_; }
  /// Only the bottom of the row is laid out; every measure but the first gives the whole.
  [[nodiscard]] bool isBottomOnly() const noexcept { return isBottomOnly_; }

 private:
  void measure(double width);

  RowMeasurer& measurer_;
  RowPlan plan_;
  double lastMeasuredWidth_ = 0;
  ChatRowSnapshotPtr snapshot_;
  bool isLoaded_ = true;
  bool isBottomOnly_ = false;
};

}  // namespace brivel::chat
