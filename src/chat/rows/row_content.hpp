#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "chat/cards/tool_content.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/media/media_content.hpp"
#include "chat/rows/branch_content.hpp"
#include "chat/rows/divider_content.hpp"
#include "chat/rows/hole_content.hpp"

namespace brivel::chat {

/// The measured, ready-to-draw content of one row: laid-out text, a tool card, a medium or a
/// structural row. A plain value that holds no view; its text and layouts are shared, so a copy
/// costs little. Contents of different cases are never equal.
class RowContent {
 public:
  /// An empty row of this height; a height that is not a number is unequal even to itself.
  struct Spacer {
    double height = 0;
    bool operator==(const Spacer&) const = default;
  };
  /// A row far from the viewport whose layout was released to save memory; its row keeps its
  /// height and flags, and it is laid out again before it comes near. Draws nothing.
  struct Unloaded {
    bool operator==(const Unloaded&) const = default;
  };

  using Value = std::variant<TextContent, MediaContent, ToolContent, DividerContent, HoleContent,
                             BranchContent, Spacer, Unloaded>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  RowContent(Case value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

  bool operator==(const RowContent&) const = default;

 private:
  Value value_;
};

}  // namespace brivel::chat
