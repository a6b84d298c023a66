#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat/model/chat_entry.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/message_id.hpp"
#include "chat/rows/shared_case_variant.hpp"

namespace brivel::chat {

/// What one row of the transcript is to show, before anything is measured: one entry of the
/// timeline's entry list, with the decision whether a tool call's card is expanded. Equal plans
/// give equal rows, so a row whose plan did not change keeps its measured content. An
/// immutable value; every field takes part in equality. Every row keeps its plan, so the cases
/// far larger than a text (a medium, a tool card) are held by a reference their copies share,
/// and a plan costs about the size of a text case.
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

 private:
  template <class Case>
  static constexpr bool isShared = std::is_same_v<Case, Media> || std::is_same_v<Case, ToolCard>;
  template <class Case>
  using Held = std::conditional_t<isShared<Case>, std::shared_ptr<const Case>, Case>;
  /// The order of the cases is the case number that hashing feeds first.
  using Value =
      std::variant<Held<Text>, Held<Status>, Held<Reasoning>, Held<Media>, Held<ToolCard>,
                   Held<DayDivider>, Held<BranchControl>, Held<HistoryHole>, Held<BottomTail>>;

 public:
  template <class Case>
  requires std::is_constructible_v<Value, Held<Case>> RowPlan(
      Case value)  // NOLINT(google-explicit-constructor)
      : value_(hold(std::move(value))) {}

  /// The case's number, in the order the cases are declared.
  [[nodiscard]] std::size_t caseNumber() const noexcept { return value_.index(); }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    if constexpr (isShared<T>) {
      const auto* shared = std::get_if<Held<T>>(&value_);
      return shared ? shared->get() : nullptr;
    } else {
      return std::get_if<T>(&value_);
    }
  }
  /// Calls `visitor` with the case the plan holds (a `const Text&`, ..., a `const BottomTail&`).
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return visitSharedCase(value_, std::forward<Visitor>(visitor));
  }

  bool operator==(const RowPlan& other) const;

 private:
  template <class Case>
  static Held<Case> hold(Case value) {
    if constexpr (isShared<Case>) {
      return std::make_shared<const Case>(std::move(value));
    } else {
      return value;
    }
  }

  Value value_;
};

}  // namespace brivel::chat

/// The case number, then the identifying fields; equal plans hash equally.
template <>
struct std::hash<brivel::chat::RowPlan> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::RowPlan& plan) const;
};
