#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat/model/chat_entry.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// What one row of the transcript is to show, before anything is measured: one entry of the
/// timeline's entry list, with the decision whether a tool call's card is expanded. Equal plans
/// give equal rows, so a row whose plan did not change keeps its measured content. An
/// immutable value; every field takes part in equality.
class RowPlan {
 public:
  using Text = ChatEntry::Text;
  using Status = ChatEntry::Status;
  using Reasoning = ChatEntry::Reasoning;
  using Media = ChatEntry::Media;
  struct ToolCard {
    MessageID messageID;
    ChatToolActivity activity;
    bool isExpanded = false;
    bool operator==(const ToolCard&) const = default;
  };
  using DayDivider = ChatEntry::DayDivider;
  using BranchControl = ChatEntry::BranchControl;
  using HistoryHole = ChatEntry::HistoryHole;
  using BottomTail = ChatEntry::BottomTail;

  /// The order of the cases is the case number that hashing feeds first.
  using Value = std::variant<Text, Status, Reasoning, Media, ToolCard, DayDivider, BranchControl,
                             HistoryHole, BottomTail>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  RowPlan(Case value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

  bool operator==(const RowPlan&) const = default;

 private:
  Value value_;
};

}  // namespace brivel::chat

/// The case number, then the identifying fields; equal plans hash equally.
template <>
struct std::hash<brivel::chat::RowPlan> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::RowPlan& plan) const;
};
