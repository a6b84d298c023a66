#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat/cards/tool_content.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/media/media_content.hpp"
#include "chat/rows/branch_content.hpp"
#include "chat/rows/divider_content.hpp"
#include "chat/rows/hole_content.hpp"
#include "chat/rows/shared_case_variant.hpp"

namespace brivel::chat {

/// The measured, ready-to-draw content of one row: laid-out text, a tool card, a medium or a
/// structural row. A plain value that holds no view; its cases are shared, immutable, so a copy
/// costs a reference count, and a row that holds nothing (an unloaded or spacer row) costs a few
/// bytes instead of the size of the largest case: a long transcript keeps one per row. Contents
/// of different cases are never equal.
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

 private:
  using Value =
      std::variant<std::shared_ptr<const TextContent>, std::shared_ptr<const MediaContent>,
                   std::shared_ptr<const ToolContent>, std::shared_ptr<const DividerContent>,
                   std::shared_ptr<const HoleContent>, std::shared_ptr<const BranchContent>, Spacer,
                   Unloaded>;

 public:
  RowContent(Spacer value) : value_(value) {}    // NOLINT(google-explicit-constructor)
  RowContent(Unloaded value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  // One constructor per shared case, defined out of line: clang 14 emits no code for the shared
  // pointer's control block when a constructor template is first used inside a generic lambda.
  RowContent(TextContent value);     // NOLINT(google-explicit-constructor)
  RowContent(MediaContent value);    // NOLINT(google-explicit-constructor)
  RowContent(ToolContent value);     // NOLINT(google-explicit-constructor)
  RowContent(DividerContent value);  // NOLINT(google-explicit-constructor)
  RowContent(HoleContent value);     // NOLINT(google-explicit-constructor)
  RowContent(BranchContent value);   // NOLINT(google-explicit-constructor)

  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    if constexpr (std::is_same_v<T, Spacer> || std::is_same_v<T, Unloaded>) {
      return std::get_if<T>(&value_);
    } else {
      const auto* shared = std::get_if<std::shared_ptr<const T>>(&value_);
      return shared ? shared->get() : nullptr;
    }
  }

  /// Calls `visitor` with the case the content holds (a `const TextContent&`, ..., a Spacer).
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return visitSharedCase(value_, std::forward<Visitor>(visitor));
  }

  bool operator==(const RowContent& other) const;

 private:
  Value value_;
};

}  // namespace brivel::chat
