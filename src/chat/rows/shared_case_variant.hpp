#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace brivel::chat {

// For a variant that keeps its large cases behind a shared pointer and its small ones in place,
// so that a row costs the size of its own case: the pointer is seen through, and callers handle
// every case as the value it stands for.

/// Whether a case of such a variant is held behind a shared pointer.
template <class Case>
constexpr bool isSharedCase = false;
template <class Case>
constexpr bool isSharedCase<std::shared_ptr<const Case>> = true;

/// Calls `visitor` with the value of the case `variant` holds.
template <class Variant, class Visitor>
decltype(auto) visitSharedCase(const Variant& variant, Visitor&& visitor) {
  return std::visit(
      [&visitor](const auto& value) -> decltype(auto) {
        if constexpr (isSharedCase<std::decay_t<decltype(value)>>) {
          return visitor(*value);
        } else {
          return visitor(value);
        }
      },
      variant);
}

/// Whether both hold the same case with equal values; a value two variants share is not
/// compared.
template <class Variant>
bool sharedCasesEqual(const Variant& left, const Variant& right) {
  if (left.index() != right.index()) return false;
  return std::visit(
      [&right](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        const auto& other = std::get<Case>(right);
        if constexpr (isSharedCase<Case>) {
          return value == other || *value == *other;
        } else {
          return value == other;
        }
      },
      left);
}

}  // namespace brivel::chat
