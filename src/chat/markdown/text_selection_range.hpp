#pragma once

#include "chat/text/text_range.hpp"

namespace brivel::chat {

/// A selection of characters within one text row, in UTF-16 units of its rendered text. A range
/// with no location or no positive length becomes the empty selection (kNotFound, 0).
struct TextSelectionRange {
  TextRange range;

  TextSelectionRange() = default;
  explicit TextSelectionRange(TextRange value)
      : range(value.location == TextRange::kNotFound || value.length <= 0 ? TextRange{} : value) {}

  [[nodiscard]] bool isEmpty() const {
    return range.location == TextRange::kNotFound || range.length <= 0;
  }
  bool operator==(const TextSelectionRange&) const = default;
};

}  // namespace brivel::chat
