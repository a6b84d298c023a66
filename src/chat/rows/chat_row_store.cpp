/*
 * Turns successive timelines, widths and viewport positions into change sets for the view, over
 * one list of rows kept in display order and indexed by id. A submitted timeline either replans
 * the streaming message alone or goes through a full reconciliation, which may fill the viewport
 * from the bottom and leave the upper plans unmeasured. Both paths meet in reconcileFrom(), which
 * reuses rows by id and ends in diffRows() and snapshotsFrom(). The remembered prefix lets a step
 * leave the rows above the streaming message untouched, so a step that would put those rows out of
 * date has to rebuild it, drop it or raise the stale-width flag.
 */
#include "chat/rows/chat_row_store.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <utility>

#include "chat/model/chat_entry_builder.hpp"
#include "chat/text/chat_theme.hpp"

namespace brivel::chat {
namespace {

constexpr double kWidthGranularity = 8;
// Past max(this, row count) removals, insertions and dirty rows, a full reload is cheaper.
constexpr std::size_t kFullReloadFloor = 50;

void collectToolIDs(const ChatMessage& message, RowPlanBuilder::ActivityIDs& ids) {
  for (const auto& part : message.content) {
    if (const auto* activity = part.getIf<ChatToolActivity>()) ids.insert(activity->id);
  }
}

// Walks the messages in order and returns the first match, or null. The pointer leads into the
// timeline's own data, so use it only while that timeline is held, as lastTimeline_ does for
// toggleToolExpansion().
const ChatToolActivity* findActivity(const ChatTimeline& timeline, const ChatActivityID& id) {
  for (const auto& message : timeline.messages()) {
    for (const auto& part : message->content) {
      const auto* activity = part.getIf<ChatToolActivity>();
      if (activity != nullptr && activity->id == id) return activity;
    }
  }
  return nullptr;
}

// Both lists share their spine when neither was rebuilt; the earlier one is kept alive by the
// store, so equal addresses cannot belong to a new list.
bool sharesSpine(const ChatMessageList& left, const ChatMessageList& right) {
  // With equal sizes, a non-empty `left` means a non-empty `right`, so both begin() iterators can
  // be dereferenced below.
  if (left.size() != right.size()) return false;
  return left.empty() || &*left.begin() == &*right.begin();
}

}  // namespace

// effective_ is computed from rawWidth_, which works because the header declares rawWidth_ first:
// members are initialized in declaration order.
ChatRowStore::ChatRowStore(double width, double spacing, RowMeasurer& measurer,
                           ChatCalendar calendar)
    : measurer_(measurer),
      calendar_(std::move(calendar)),
      spacing_(spacing),
      rawWidth_(std::max(0.0, width)),
      effective_(snap(rawWidth_)) {}

ChatRowStore::~ChatRowStore() = default;

double ChatRowStore::snap(double width) {
  const auto column = ChatTheme::Layout::columnWidth(std::max(0.0, width));
  // A column of 701 gives 87 whole steps, so 696; one of 900 is cut to 760, itself a multiple of
  // 8; one under 8 gives 0. Small width changes thus mostly land on the same value and need no new
  // measure.
  return std::floor(std::min(column, maxEffectiveWidth) / kWidthGranularity) * kWidthGranularity;
}

ChatRowChangeSet ChatRowStore::submit(TimelinePtr timeline,
                                      std::optional<ChatScrollState> scrollState) {
  // The view will show the top: the rows there are laid out in this step's frame rather than
  // after the view reports where it went.
  if (scrollState && std::holds_alternative<ChatScrollState::Top>(scrollState->value)) {
    // Reconciling comes first, since the heights summed below must be those of the new rows.
    auto changeSet = submitAnywhere(std::move(timeline), std::move(scrollState));
    double height = 0;
    for (const auto* row : rows_) height += row->heightValue() + spacing_;
    // The loop adds a spacing after the last row too, so one is taken off. Three rows of 100 with
    // spacing 10 sum to 330; less 10 and a viewport of 200, the viewport's bottom lies 120 above
    // the content's bottom.
    clipMinY_ = std::max(0.0, height - spacing_ - viewportHeight_);
    return changeSet;
  }
  return submitAnywhere(std::move(timeline), std::move(scrollState));
}

ChatRowChangeSet ChatRowStore::submitAnywhere(TimelinePtr timeline,
                                              std::optional<ChatScrollState> scrollState) {
  // The timeline before this one may lose its last owner here except for prefix_, which holds its
  // own reference; the address comparison in canReconcileStreamingTail() relies on that.
  lastTimeline_ = std::move(timeline);
  if (canReconcileStreamingTail(*lastTimeline_)) {
    // The sealed messages' calls are known; only the streaming message's are collected.
    ActivityIDs streamingToolIDs;
    if (lastTimeline_->streamingMessage) {
      collectToolIDs(*lastTimeline_->streamingMessage, streamingToolIDs);
    }
    // Pruning comes before planning on both paths, because the plans are built from the two choice
    // sets.
    pruneToolPresentationState([&](const ChatActivityID& id) {
      return prefix_->sealedToolIDs.contains(id) || streamingToolIDs.contains(id);
    });
    return reconcileStreamingTail(std::move(scrollState));
  }
  ActivityIDs toolIDs;
  for (const auto& message : lastTimeline_->messages()) collectToolIDs(*message, toolIDs);
  pruneToolPresentationState([&](const ChatActivityID& id) { return toolIDs.contains(id); });
  return reconcile(std::move(scrollState));
}

void ChatRowStore::setViewportHeight(double height) { viewportHeight_ = std::max(0.0, height); }

std::optional<ChatRowChangeSet> ChatRowStore::setViewportPosition(double clipMinY) {
  clipMinY_ = std::max(0.0, clipMinY);
  return settleResidency();
}

// Walks the rows from the last to the first, adding up heights, so positions count upwards from
// the content's bottom as clipMinY_ does. With a viewport of 800 at the bottom, an unloaded row is
// loaded when it starts at most 2400 up, and a loaded one is unloaded when it starts above 4000;
// between the two a row stays as it is.
std::optional<ChatRowChangeSet> ChatRowStore::settleResidency() {
  if (viewportHeight_ <= 0 || rows_.empty()) return std::nullopt;
  // Heights above the content's bottom, as the view keeps its scroll state.
  const double viewportTop = clipMinY_ + viewportHeight_;
  const double nearBottom = clipMinY_ - layoutAheadScreens * viewportHeight_;
  const double nearTop = viewportTop + layoutAheadScreens * viewportHeight_;
  const double keptBottom = clipMinY_ - releaseScreens * viewportHeight_;
  const double keptTop = viewportTop + releaseScreens * viewportHeight_;
  std::vector<int> updated;
  double below = 0;
  for (auto index = rows_.size(); index-- > 0;) {
    auto& row = *rows_[index];
    const double bottom = below;
    const double top = bottom + row.heightValue();
    below = top + spacing_;
    // load() and unload() run only once the position test has passed, and their result decides
    // whether the row is reported.
    const bool changed = row.isLoaded() ? (top < keptBottom || bottom > keptTop) && row.unload()
                                        : top >= nearBottom && bottom <= nearTop && row.load();
    if (changed) updated.push_back(static_cast<int>(index));
  }
  if (updated.empty()) return std::nullopt;
  // The walk went from the bottom up, so the positions are descending; reversed, the front is the
  // topmost changed row, from which the snapshots are taken again.
  std::reverse(updated.begin(), updated.end());
  const auto first = static_cast<std::size_t>(updated.front());
  return ChatRowChangeSet(snapshotsFrom(first), spacing_, ChatRowTableChange::none(),
                          std::move(updated));
}

std::optional<ChatRowChangeSet> ChatRowStore::setWidth(double width) {
  rawWidth_ = std::max(0.0, width);
  effective_ = snap(rawWidth_);
  if (!lastTimeline_) return std::nullopt;
  std::vector<int> updated;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    auto& row = *rows_[index];
    // Comparing with the row's own last width, not with the store's former one, also catches the
    // rows a live resize skipped, even when the snapped width is the same as before.
    if (row.lastMeasuredWidth() != effective_ && row.makeSize(effective_)) {
      updated.push_back(static_cast<int>(index));
    }
  }
  hasStaleWidths_ = false;
  return widthChangeSet(std::move(updated));
}

std::optional<ChatRowChangeSet> ChatRowStore::setWidth(
    double width, const std::unordered_set<ChatRowID>& visibleIDs) {
  const auto clamped = std::max(0.0, width);
  if (clamped == rawWidth_) return std::nullopt;
  rawWidth_ = clamped;
  const auto snapped = snap(clamped);
  // A column going from 700 to 703 still snaps to 696, so the resize ends here with no row
  // measured.
  if (snapped == effective_) return std::nullopt;
  effective_ = snapped;
  if (!lastTimeline_) return std::nullopt;
  std::vector<int> updated;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    auto& row = *rows_[index];
    if (!visibleIDs.contains(row.id())) {
      // The skipped rows keep an older layout. The flag keeps submit() off the streaming path,
      // which would leave the rows above the streaming message at that older width.
      hasStaleWidths_ = true;
      continue;
    }
    if (row.makeSize(effective_)) updated.push_back(static_cast<int>(index));
  }
  return widthChangeSet(std::move(updated));
}

std::optional<ChatRowChangeSet> ChatRowStore::toggleToolExpansion(const ChatActivityID& id) {
  if (!lastTimeline_) return std::nullopt;
  const auto* activity = findActivity(*lastTimeline_, id);
  if (activity == nullptr) return std::nullopt;
  // Whichever way the card flips, the id leaves one set and enters the other, so it is never in
  // both.
  if (RowPlanBuilder::isToolExpanded(*activity, expandedToolIDs_, collapsedToolIDs_)) {
    expandedToolIDs_.erase(id);
    collapsedToolIDs_.insert(id);
  } else {
    collapsedToolIDs_.erase(id);
    expandedToolIDs_.insert(id);
  }
  const auto card = ChatRowID("tool-" + id.raw());
  // A full reconciliation is needed because the card may belong to a sealed message, whose rows
  // the streaming path does not touch. It also counts the prefix rows anew.
  return reconcile(
      ChatScrollState::saveVisible(ChatSavingSide::around(card, ChatAnchorEdge::top), false));
}

std::optional<ChatRowChangeSet> ChatRowStore::remeasureMedia(
    const std::function<bool(const ChatMediaTarget&)>& isAffected) {
  if (!lastTimeline_) return std::nullopt;
  std::vector<int> updated;
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    auto& row = *rows_[index];
    const auto* media = row.plan().getIf<RowPlan::Media>();
    // Plans still in unmeasured_ are not visited; they are measured when their rows are made.
    if (!media || !isAffected({media->messageID, media->contentID})) continue;
    if (row.measureAgain()) updated.push_back(static_cast<int>(index));
  }
  return widthChangeSet(std::move(updated));
}

void ChatRowStore::resetPresentationState() {
  expandedToolIDs_.clear();
  collapsedToolIDs_.clear();
  // Rows of sealed messages may have been planned with the choices just forgotten. Without the
  // prefix the next submit plans them again; until then the rows stay as they are.
  prefix_.reset();
}

// A call that leaves the timeline loses its choice for good: if its id comes back later, neither
// set holds it.
void ChatRowStore::pruneToolPresentationState(
    const std::function<bool(const ChatActivityID&)>& isInTimeline) {
  std::erase_if(expandedToolIDs_, [&](const auto& id) { return !isInTimeline(id); });
  std::erase_if(collapsedToolIDs_, [&](const auto& id) { return !isInTimeline(id); });
}

ChatRowChangeSet ChatRowStore::reconcile(std::optional<ChatScrollState> scrollState) {
  auto plans = RowPlanBuilder::build(*lastTimeline_, calendar_, expandedToolIDs_,
                                     collapsedToolIDs_);
  // Taken before the plans are moved away; rememberPrefix() compares it with the number of rows
  // that came out.
  const auto planCount = plans.size();
  // A view that asks for the top shows the earliest rows, which must then be laid out now.
  const bool isToTop =
      scrollState && std::holds_alternative<ChatScrollState::Top>(scrollState->value);
  const bool isViewportFirst =
      viewportHeight_ > 0 && !isToTop && (rows_.empty() || !unmeasured_.empty());
  // Cleared only after the test above has read it. The new plans cover the whole timeline, so the
  // waiting ones are out of date; reconcileViewportFirst() fills the list again.
  unmeasured_.clear();
  auto changeSet = isViewportFirst ? reconcileViewportFirst(std::move(plans), std::move(scrollState))
                                   : reconcileFrom(0, std::move(plans), std::move(scrollState));
  // Each row now in the list was either updated or made at effective_, so none is left at an older
  // width.
  hasStaleWidths_ = false;
  rememberPrefix(planCount);
  return changeSet;
}

ChatRowChangeSet ChatRowStore::reconcileFrom(std::size_t offset, std::vector<RowPlan> plans,
                                            std::optional<ChatScrollState> scrollState,
                                            RowsByID made) {
  const Rows previousRows(rows_.begin() + static_cast<std::ptrdiff_t>(offset), rows_.end());
  RowsByID previous;
  for (std::size_t index = offset; index < rows_.size(); ++index) {
    // Moving the nodes out leaves rowsByID_ with just the rows before `offset`, so the check for
    // repeated ids below sees those and the rows placed in this pass. Rows that no plan claims are
    // destroyed with `previous` when the method returns, after the comparison.
    previous.insert(rowsByID_.extract(rows_[index]->id()));
  }
  rows_.resize(offset);
  rows_.reserve(offset + plans.size());
  rowsByID_.reserve(offset + plans.size());
  std::vector<int> dirty;
  for (auto& plan : plans) {
    auto id = ChatRow::idFor(plan);
    // Identities are unique by construction; should two plans ever share one, the first keeps
    // the row and the later plan is not shown, so no row appears twice.
    if (rowsByID_.contains(id)) continue;
    // A surviving row goes back with its own node, so a page put in front of a long transcript
    // does not allocate every row's entry and id anew.
    if (auto node = previous.extract(id)) {
      auto& row = *node.mapped();
      // The row is pushed right after this, so the current size is its position in the new list,
      // which is the one a change set's updates refer to.
      if (row.update(std::move(plan), effective_)) dirty.push_back(static_cast<int>(rows_.size()));
      rows_.push_back(&row);
      rowsByID_.insert(std::move(node));
    } else if (auto laidOut = made.extract(id)) {
      // A row laid out ahead was not in the list before, so diffRows() reports it as inserted like
      // one made here.
      rows_.push_back(laidOut.mapped().get());
      rowsByID_.insert(std::move(laidOut));
    } else {
      auto row = make(std::move(plan));
      rows_.push_back(row.get());
      // The index shares the row's own id, whose bytes every snapshot of the row shares too.
      rowsByID_.emplace(row->id(), std::move(row));
    }
  }
  // The rows left out are still alive in `previous` here.
  const Rows currentRows(rows_.begin() + static_cast<std::ptrdiff_t>(offset), rows_.end());
  auto diff = diffRows(previousRows, currentRows, std::move(dirty), offset, rows_.size());
  return ChatRowChangeSet(snapshotsFrom(offset), spacing_, std::move(diff.table),
                          std::move(diff.updated), std::move(scrollState));
}

ChatRowChangeSet ChatRowStore::reconcileViewportFirst(std::vector<RowPlan> plans,
                                                      std::optional<ChatScrollState> scrollState) {
  // The view keeps every row it holds: the split falls at the earliest of them or above it.
  auto firstKept = plans.size();
  // With no rows held yet, firstKept stays at the end and the covered height alone decides where
  // the split falls.
  for (std::size_t index = 0; index < plans.size(); ++index) {
    if (rowsByID_.contains(ChatRow::idFor(plans[index]))) {
      firstKept = index;
      break;
    }
  }
  // Bottom-up until the viewport is covered; the rows laid out here go to the reconciliation.
  RowsByID made;
  double covered = 0;
  auto start = plans.size();
  // Down to firstKept the loop goes on even when the viewport is covered, since new rows between
  // kept ones must be shown. Above it, coverage decides: with a viewport of 800 and spacing 10,
  // rows of 300 and 400 cover 720, so one more row is laid out, asked for the remaining 80.
  while (start > 0 && (start > firstKept || covered < viewportHeight_)) {
    --start;
    auto id = ChatRow::idFor(plans[start]);
    if (const auto kept = rowsByID_.find(id); kept != rowsByID_.end()) {
      covered += kept->second->heightValue() + spacing_;
      continue;
    }
    if (made.contains(id)) continue;
    // The plan is copied, not moved: reconcileFrom() still goes through the list and needs it to
    // find this row by id.
    auto row = makeBottom(plans[start], viewportHeight_ - covered);
    covered += row->heightValue() + spacing_;
    made.emplace(row->id(), std::move(row));
  }
  const auto split = plans.begin() + static_cast<std::ptrdiff_t>(start);
  // The order stays top first, so the back of unmeasured_ is the plan just above the first row,
  // where measureEarlier() starts.
  unmeasured_.assign(std::make_move_iterator(plans.begin()), std::make_move_iterator(split));
  plans.erase(plans.begin(), split);
  return reconcileFrom(0, std::move(plans), std::move(scrollState), std::move(made));
}

std::optional<ChatRowChangeSet> ChatRowStore::measureEarlier() {
  // The rest of a row that shows only its bottom lies just above what shows, before any row.
  if (auto whole = layOutWholeRows()) return whole;
  Rows earlier;
  double covered = 0;
  // Plans are taken from the back, nearest to the shown rows first. The test on `earlier` lets a
  // row through even when the viewport height is unknown and 0.
  while (!unmeasured_.empty() && (earlier.empty() || covered < viewportHeight_)) {
    auto plan = std::move(unmeasured_.back());
    unmeasured_.pop_back();
    if (rowsByID_.contains(ChatRow::idFor(plan))) continue;
    auto row = make(std::move(plan));
    covered += row->heightValue() + spacing_;
    earlier.push_back(row.get());
    rowsByID_.emplace(row->id(), std::move(row));
  }
  if (earlier.empty()) return std::nullopt;
  // The rows were gathered from the bottom up and go in front in display order. Three of them take
  // positions 0, 1 and 2 and shift the rest, which is why the snapshots are taken again from 0.
  std::reverse(earlier.begin(), earlier.end());
  rows_.insert(rows_.begin(), earlier.begin(), earlier.end());
  std::vector<int> inserted(earlier.size());
  std::iota(inserted.begin(), inserted.end(), 0);
  return ChatRowChangeSet(snapshotsFrom(0), spacing_,
                          ChatRowTableChange::incremental({}, std::move(inserted)));
}

// The expansion choices need no comparison here: a toggle reconciles fully, a reset drops the
// prefix, and pruning on the streaming path keeps the choices of sealed calls.
bool ChatRowStore::canReconcileStreamingTail(const ChatTimeline& timeline) const {
  if (!prefix_ || hasStaleWidths_) return false;
  const auto& last = *prefix_->timeline;
  return sharesSpine(last.sealedMessages, timeline.sealedMessages) &&
         last.hasEarlier == timeline.hasEarlier && last.holeIndex == timeline.holeIndex &&
         last.forks == timeline.forks;
}

ChatRowChangeSet ChatRowStore::reconcileStreamingTail(std::optional<ChatScrollState> scrollState) {
  auto plans = RowPlanBuilder::build(ChatEntryBuilder::buildStreamingTail(*lastTimeline_, calendar_),
                                     expandedToolIDs_, collapsedToolIDs_);
  // The row count stays valid because the sealed part is unchanged; holding the newer timeline
  // lets the older one go.
  prefix_->timeline = lastTimeline_;
  // With 40 rows in the prefix and a tail growing from 2 rows to 3, rows 40 and 41 are updated in
  // place and 42 is inserted. An empty tail removes them.
  return reconcileFrom(prefix_->rowCount, std::move(plans), std::move(scrollState));
}

void ChatRowStore::rememberPrefix(std::size_t planCount) {
  // Dropped first, so the early return below leaves no prefix and the next submit reconciles
  // fully.
  prefix_.reset();
  // A plan dropped as a repeated identity would shift the positions the fast path relies on.
  if (rows_.size() != planCount) return;
  const auto tailCount = ChatEntryBuilder::buildStreamingTail(*lastTimeline_, calendar_).size();
  // The tail is built here just to be counted, one row per entry: 42 rows with 2 tail entries give
  // a prefix of 40.
  Prefix prefix{lastTimeline_, rows_.size() - tailCount, {}};
  for (const auto& message : lastTimeline_->sealedMessages) {
    collectToolIDs(*message, prefix.sealedToolIDs);
  }
  prefix_ = std::move(prefix);
}

std::unique_ptr<ChatRow> ChatRowStore::make(RowPlan plan) {
  return std::make_unique<ChatRow>(std::move(plan), effective_, measurer_);
}

std::unique_ptr<ChatRow> ChatRowStore::makeBottom(RowPlan plan, double height) {
  auto row = std::make_unique<ChatRow>(std::move(plan), effective_, measurer_, height);
  // The row is asked, because the measurer may have laid out the whole of it despite the height
  // given.
  if (row->isBottomOnly()) bottomOnly_.push_back(row->id());
  return row;
}

std::optional<ChatRowChangeSet> ChatRowStore::layOutWholeRows() {
  std::vector<int> updated;
  // Ids are kept rather than pointers, since a later reconciliation may have removed the row; such
  // an id is skipped.
  for (const auto& id : bottomOnly_) {
    const auto found = rowsByID_.find(id);
    if (found == rowsByID_.end() || !found->second->layOutWhole()) continue;
    const auto at = std::find(rows_.begin(), rows_.end(), found->second.get());
    updated.push_back(static_cast<int>(at - rows_.begin()));
  }
  // Cleared even when no row changed, so hasLayoutLeft() can become false and measureEarlier()
  // moves on to the waiting plans.
  bottomOnly_.clear();
  if (updated.empty()) return std::nullopt;
  // The rows were noted from the bottom up, while a change set lists positions ascending and the
  // snapshots start at the lowest.
  std::sort(updated.begin(), updated.end());
  const auto first = static_cast<std::size_t>(updated.front());
  return ChatRowChangeSet(snapshotsFrom(first), spacing_, ChatRowTableChange::none(),
                          std::move(updated));
}

ChatRowList ChatRowStore::snapshotsFrom(std::size_t offset) {
  offset = std::min(offset, rows_.size());
  std::vector<ChatRowSnapshotPtr> tail;
  tail.reserve(rows_.size() - offset);
  for (auto index = offset; index < rows_.size(); ++index) {
    tail.push_back(rows_[index]->snapshot());
  }
  // The list is stored as the base for the next call. Callers must pass an offset no later than
  // the first changed row, or the list would go on carrying that row's old snapshot.
  snapshots_ = snapshots_.replacingFrom(offset, tail);
  return snapshots_;
}

ChatRowStore::Diff ChatRowStore::diffRows(const Rows& previous, const Rows& current,
                                          std::vector<int> dirtyUpdated, std::size_t offset,
                                          std::size_t totalCount) {
  // Filling an empty list is a full reload whatever its size; an empty tail behind a prefix is
  // not, as its offset is above 0.
  if (offset == 0 && previous.empty()) return {ChatRowTableChange::full(), {}};
  const std::unordered_set<const ChatRow*> previousRows(previous.begin(), previous.end());
  const std::unordered_set<const ChatRow*> currentRows(current.begin(), current.end());
  std::vector<int> removed;
  for (std::size_t index = 0; index < previous.size(); ++index) {
    // Indices here count from `offset`, so it is added back to give positions in the whole list:
    // the list before for removals, the list after for insertions.
    if (!currentRows.contains(previous[index])) removed.push_back(static_cast<int>(offset + index));
  }
  std::vector<int> inserted;
  for (std::size_t index = 0; index < current.size(); ++index) {
    if (!previousRows.contains(current[index]))
      inserted.push_back(static_cast<int>(offset + index));
  }
  const auto total = removed.size() + inserted.size() + dirtyUpdated.size();
  // Replacing all of 30 rows makes 60 changes, above the floor of 50, so it reloads; replacing 20
  // of them makes 40 and stays incremental. For 200 rows the limit is 200. A reload carries no
  // updated positions.
  if (total > std::max(kFullReloadFloor, totalCount)) return {ChatRowTableChange::full(), {}};
  if (removed.empty() && inserted.empty()) return {ChatRowTableChange::none(), std::move(dirtyUpdated)};
  return {ChatRowTableChange::incremental(std::move(removed), std::move(inserted)),
          std::move(dirtyUpdated)};
}

std::optional<ChatRowChangeSet> ChatRowStore::widthChangeSet(std::vector<int> updated) {
  // A row measured again to the same height and content still has a new snapshot, which the
  // next list must carry even when this step reports nothing.
  auto rows = snapshotsFrom(0);
  // Returning nothing loses no snapshot, because snapshotsFrom() has already stored the new list
  // in snapshots_.
  if (updated.empty()) return std::nullopt;
  return ChatRowChangeSet(std::move(rows), spacing_, ChatRowTableChange::none(),
                          std::move(updated));
}

}  // namespace brivel::chat
