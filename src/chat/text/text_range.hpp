#pragma once

#include <algorithm>
#include <limits>

namespace brivel::chat {

/// A range of UTF-16 units of a rendered text. `kNotFound` as location marks no range.
struct TextRange {
  static constexpr int kNotFound = std::numeric_limits<int>::max();

  int location = kNotFound;
  int length = 0;

  [[nodiscard]] int end() const { return location + length; }
  [[nodiscard]] bool contains(int index) const { return index >= location && index < end(); }
  /// True when the two ranges share at least one position; touching ranges do not.
  [[nodiscard]] bool intersects(const TextRange& other) const {
    if (location == kNotFound || other.location == kNotFound) return false;
    return std::min(end(), other.end()) - std::max(location, other.location) > 0;
  }
  bool operator==(const TextRange&) const = default;
};

}  // namespace brivel::chat
