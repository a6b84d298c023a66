/*
 * Turns a plan into a constant snapshot through the borrowed measurer. Measuring, unloading and
 * loading each put a new snapshot in place of the old one instead of editing it, so whoever still
 * holds the old one keeps it unchanged. The constructors derive the id from the plan; every later
 * measurement goes through measure(), which carries the id over and marks the row loaded and
 * whole.
 */
#include "chat/rows/chat_row.hpp"

#include <string>
#include <utility>
#include <variant>

namespace brivel::chat {
namespace {

ChatRowID messagePartID(const MessageID& message, const ChatContentID& content) {
  return ChatRowID("msg-" + message.raw() + "-content-" + content.raw());
}

}  // namespace

ChatRow::ChatRow(RowPlan plan, double width, RowMeasurer& measurer)
    : measurer_(measurer), plan_(std::move(plan)) {
  auto measured = measurer_.measure(plan_, width);
  snapshot_ = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{idFor(plan_), std::move(measured.content), measured.height, measured.flags});
  lastMeasuredWidth_ = width;
}

ChatRow::ChatRow(RowPlan plan, double width, RowMeasurer& measurer, double height)
    : measurer_(measurer), plan_(std::move(plan)) {
  auto measured = measurer_.measureBottom(plan_, width, height);
  snapshot_ = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{idFor(plan_), std::move(measured.content), measured.height, measured.flags});
  lastMeasuredWidth_ = width;
  isBottomOnly_ = measured.isBottomOnly;
}

ChatRowID ChatRow::idFor(const RowPlan& plan) {
  return plan.visit(
      [](const auto& value) -> ChatRowID {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, RowPlan::Text> || std::is_same_v<Case, RowPlan::Status> ||
                      std::is_same_v<Case, RowPlan::Reasoning> ||
                      std::is_same_v<Case, RowPlan::Media>) {
          return messagePartID(value.messageID, value.contentID);
        } else if constexpr (std::is_same_v<Case, RowPlan::ToolCard>) {
          return ChatRowID("tool-" + value.activity.id.raw());
        } else if constexpr (std::is_same_v<Case, RowPlan::DayDivider>) {
          // Integer division truncates toward zero, as the whole seconds of the id must.
          return ChatRowID("divider-" + std::to_string(value.timestamp / 1000));
        } else if constexpr (std::is_same_v<Case, RowPlan::BranchControl>) {
          const auto& base = value.fork.baseMessageID;
          return ChatRowID("branch-" + (base ? base->raw() : std::string("root")));
        } else if constexpr (std::is_same_v<Case, RowPlan::HistoryHole>) {
          return ChatRowID("hole-" + std::string(toString(value.edge)));
        } else {
          return ChatRowID("bottom-tail");
        }
      });
}

bool ChatRow::update(RowPlan plan, double width) {
  // An unloaded row given an equal plan at the same width stays unloaded.
  if (plan == plan_) return makeSize(width);
  // The id is carried over from the old snapshot, so the new plan must be one for which idFor()
  // gives the same id.
  plan_ = std::move(plan);
  measure(width);
  return true;
}

bool ChatRow::makeSize(double width) {
  if (width == lastMeasuredWidth_) return false;
  // Stored first because measureAgain() takes its width from this field.
  lastMeasuredWidth_ = width;
  return measureAgain();
}

bool ChatRow::measureAgain() {
  // Keeps the old snapshot alive for the comparison, since measure() replaces snapshot_.
  const auto previous = snapshot_;
  measure(lastMeasuredWidth_);
  return snapshot_->heightValue != previous->heightValue ||
         !(snapshot_->content == previous->content);
}

bool ChatRow::layOutWhole() {
  if (!isBottomOnly_) return false;
  measure(lastMeasuredWidth_);
  return true;
}

bool ChatRow::unload() {
  if (!isLoaded_) return false;
  isLoaded_ = false;
  snapshot_ = std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
      snapshot_->id, RowContent::Unloaded{}, snapshot_->heightValue, snapshot_->flags});
  return true;
}

bool ChatRow::load() {
  if (isLoaded_) return false;
  // This lays out the whole plan, so a row unloaded while bottom-only comes back whole, and its
  // height may differ from the one it kept.
  measure(lastMeasuredWidth_);
  return true;
}

void ChatRow::measure(double width) {
  auto measured = measurer_.measure(plan_, width);
  // id() reads the snapshot being replaced, so one must already exist; the constructors have none
  // yet and call idFor() instead.
  snapshot_ = std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{id(), std::move(measured.content), measured.height, measured.flags});
  lastMeasuredWidth_ = width;
  isLoaded_ = true;
  isBottomOnly_ = false;
}

}  // namespace brivel::chat
