#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_calendar.hpp"
#include "chat/model/chat_entry.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/rows/row_plan.hpp"

namespace brivel::chat {

/// Turns a timeline into the ordered list of row plans, one per entry of its entry list, and
/// decides which tool cards are expanded: the user's explicit choice first, otherwise cards of
/// the file-edit tool open expanded and all others collapsed. Pure functions, safe on any
/// thread.
class RowPlanBuilder {
 public:
  using ActivityIDs = std::unordered_set<ChatActivityID>;

  RowPlanBuilder() = delete;

  [[nodiscard]] static std::vector<RowPlan> build(const ChatTimeline& timeline,
                                                  const ChatCalendar& calendar,
                                                  const ActivityIDs& expandedToolIDs,
                                                  const ActivityIDs& collapsedToolIDs);
  /// One plan per entry, in order; nothing dropped, merged or added.
  [[nodiscard]] static std::vector<RowPlan> build(const std::vector<ChatEntry>& entries,
                                                  const ActivityIDs& expandedToolIDs,
                                                  const ActivityIDs& collapsedToolIDs);
  /// An id in both sets counts as expanded.
  [[nodiscard]] static bool isToolExpanded(const ChatToolActivity& activity,
                                           const ActivityIDs& expandedToolIDs,
                                           const ActivityIDs& collapsedToolIDs);
  /// True for exactly "edit", compared case-sensitively.
  [[nodiscard]] static bool isDefaultExpandedToolName(std::string_view name);
};

}  // namespace brivel::chat
