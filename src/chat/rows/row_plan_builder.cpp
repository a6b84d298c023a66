/*
 * Walks the timeline's entries once and appends one row plan for each, so a plan's index equals
 * its entry's index. Tool entries also need an expansion decision, taken from the two id sets and
 * then from the tool's name; the other entries pass through as they are. Nothing is kept between
 * calls, so the caller supplies both sets each time.
 */
#include "chat/rows/row_plan_builder.hpp"

#include <type_traits>
#include <variant>

#include "chat/model/chat_entry_builder.hpp"

namespace brivel::chat {

std::vector<RowPlan> RowPlanBuilder::build(const ChatTimeline& timeline,
                                           const ChatCalendar& calendar,
                                           const ActivityIDs& expandedToolIDs,
                                           const ActivityIDs& collapsedToolIDs) {
  return build(ChatEntryBuilder::build(timeline, calendar), expandedToolIDs, collapsedToolIDs);
}

std::vector<RowPlan> RowPlanBuilder::build(const std::vector<ChatEntry>& entries,
                                           const ActivityIDs& expandedToolIDs,
                                           const ActivityIDs& collapsedToolIDs) {
  std::vector<RowPlan> plans;
  plans.reserve(entries.size());
  for (const auto& entry : entries) {
    std::visit(
        [&]<class Case>(const Case& value) {
          // A tool entry is not a plan case itself, so it is rebuilt as a ToolCard. The other
          // branch compiles only for cases RowPlan can hold, so a new kind of entry must get a
          // plan case or a branch here.
          if constexpr (std::is_same_v<Case, ChatEntry::Tool>) {
            const bool isExpanded =
                isToolExpanded(value.activity, expandedToolIDs, collapsedToolIDs);
            plans.emplace_back(RowPlan::ToolCard{value.messageID, value.activity, isExpanded});
          } else {
            plans.emplace_back(value);
          }
        },
        entry.value());
  }
  return plans;
}

bool RowPlanBuilder::isToolExpanded(const ChatToolActivity& activity,
                                    const ActivityIDs& expandedToolIDs,
                                    const ActivityIDs& collapsedToolIDs) {
  if (expandedToolIDs.contains(activity.id)) return true;
  // Has to run before the name default: an "edit" card whose id is only in this set stays closed,
  // although its name alone would open it.
  if (collapsedToolIDs.contains(activity.id)) return false;
  return isDefaultExpandedToolName(activity.name);
}

bool RowPlanBuilder::isDefaultExpandedToolName(std::string_view name) { return name == "edit"; }

}  // namespace brivel::chat
