#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/text/text_attributes.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

/// U+FFFC: the character that stands for a drawn object (a rule, a table, a spacer).
inline constexpr char16_t kObjectReplacementCharacter = u'\uFFFC';

/// Whether `unit`, last in a paragraph, is the line break that ends it: a line feed, or a
/// carriage return, which ends a line of its own where no line feed follows it (the progress
/// lines of a terminal, an old Mac file). Paragraphs are split so that a carriage return before
/// a line feed is never last.
[[nodiscard]] constexpr bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

/// Text of UTF-16 units with an attribute set on every unit, kept as runs of shared, immutable
/// attribute sets. Positions and ranges count UTF-16 units, as the layout and the selection do.
/// Adjacent runs with equal attributes are always merged, so `runs()` yields the longest runs.
/// A value type; not thread-safe while being built, freely shared once built.
class AttributedString {
 public:
  struct Run {
    int start = 0;
    std::shared_ptr<const TextAttributes> attributes;
  };
  struct RunView {
    TextRange range;
    const TextAttributes& attributes;
  };

  AttributedString() = default;
  AttributedString(std::u16string text, const TextAttributes& attributes);

  [[nodiscard]] const std::u16string& text() const { return text_; }
  [[nodiscard]] int length() const { return static_cast<int>(text_.size()); }
  [[nodiscard]] bool isEmpty() const { return text_.empty(); }
  [[nodiscard]] char16_t at(int index) const { return text_[static_cast<std::size_t>(index)]; }
  [[nodiscard]] const TextAttributes& attributesAt(int index) const;
  /// The longest runs over which the whole attribute set stays the same, clipped to `range`.
  [[nodiscard]] std::vector<RunView> runs(TextRange range) const;
  [[nodiscard]] std::vector<RunView> runs() const { return runs({0, length()}); }
  /// The longest ranges over which `key` gives equal values, in text order; ranges where `key`
  /// gives nothing are left out.
  template <typename Key>
  [[nodiscard]] std::vector<TextRange> rangesOf(Key key) const;
  [[nodiscard]] AttributedString substring(TextRange range) const;

  void append(std::u16string_view text, std::shared_ptr<const TextAttributes> attributes);
  void append(std::u16string_view text, const TextAttributes& attributes);
  void append(const AttributedString& other);
  /// Appends `range` of `other` (clamped to it), sharing its attribute sets.
  void append(const AttributedString& other, TextRange range);
  /// Room for `units` UTF-16 units in `runs` runs, so that appending up to them copies nothing.
  void reserve(std::size_t units, std::size_t runs);
  [[nodiscard]] std::size_t runCount() const { return runs_.size(); }
  void insert(int index, const AttributedString& other);
  /// Changes the attributes over `range` (clamped to the text) with `change`.
  void addAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);

  /// Characters and attributes.
  bool operator==(const AttributedString& other) const;
  /// `substring(range) == other`, without the copy.
  [[nodiscard]] bool rangeEquals(TextRange range, const AttributedString& other) const;
  /// The length of the longest start the two strings share, characters and attributes.
  [[nodiscard]] int commonPrefixLength(const AttributedString& other) const;
  [[nodiscard]] std::size_t hash() const { return hash({0, length()}); }
  /// `substring(range).hash()`, without the copy.
  [[nodiscard]] std::size_t hash(TextRange range) const;

 private:
  [[nodiscard]] std::size_t runIndexAt(int index) const;
  void splitAt(int index);
  // Joins equal neighbours among runs_[first..last]; the runs outside stay as they are, so an
  // edit costs the runs it touched, not the whole string.
  void mergeRuns(std::size_t first, std::size_t last);

  std::u16string text_;
  std::vector<Run> runs_;
};

template <typename Key>
std::vector<TextRange> AttributedString::rangesOf(Key key) const {
  std::vector<TextRange> ranges;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const auto value = key(*runs_[i].attributes);
    const int end = i + 1 < runs_.size() ? runs_[i + 1].start : length();
    if (!value) continue;
    if (!ranges.empty() && ranges.back().end() == runs_[i].start &&
        key(*runs_[i - 1].attributes) == value) {
      ranges.back().length = end - ranges.back().location;
      continue;
    }
    ranges.push_back({runs_[i].start, end - runs_[i].start});
  }
  return ranges;
}

}  // namespace brivel::chat
