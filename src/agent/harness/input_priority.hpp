#pragma once

#include <cstdint>
#include <optional>

namespace brivel::agent {

/// How an input enters a harness. `immediate` goes ahead of everything queued and cancels the
/// agent's active run when an operation is running; `next` goes behind everything queued;
/// `later` is not queued at all: it is recorded in the session at once, without a turn, and the
/// next turn sees it. Ordered by the raw values 0, 1, 2, but nothing places an input by that
/// order: the case alone decides. The built-in hash of an enumeration is that of its raw value.
enum class InputPriority : int8_t { immediate = 0, next = 1, later = 2 };

[[nodiscard]] constexpr int8_t rawValue(InputPriority priority) noexcept {
  return static_cast<int8_t>(priority);
}

/// The priority whose raw value is `raw`; none for any integer but 0, 1 and 2.
[[nodiscard]] constexpr std::optional<InputPriority> inputPriorityFromRawValue(
    int64_t raw) noexcept {
  if (raw < rawValue(InputPriority::immediate) || raw > rawValue(InputPriority::later)) {
    return std::nullopt;
  }
  return static_cast<InputPriority>(raw);
}

}  // namespace brivel::agent
