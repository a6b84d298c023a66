/*
 * Keeps the text and a sorted list of runs, where a run stores only its start and ends where the
 * next one starts or at the text's end. Reads find their first run through runIndexAt and walk on
 * from there. Edits place new runs and then join equal neighbours, mostly through mergeRuns at the
 * seams they touched. Equality, rangeEquals and hash depend on that merged form, since they pair
 * runs by position.
 */
#include "chat/text/attributed_string.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "chat/text/utf16_text.hpp"

namespace brivel::chat {

AttributedString::AttributedString(std::u16string text, const TextAttributes& attributes)
    : text_(std::move(text)) {
  if (!text_.empty()) runs_.push_back({0, std::make_shared<const TextAttributes>(attributes)});
}

// Finds the first run that starts after `index` and steps back one. With runs starting at 0, 5 and
// 9, index 5 finds the run at 9 and gives 1. The first run starts at 0, so there is a run to step
// back to for every index inside the text.
std::size_t AttributedString::runIndexAt(int index) const {
  assert(index >= 0 && index < length() && "index inside the text");
  const auto next = std::upper_bound(runs_.begin(), runs_.end(), index,
                                     [](int position, const Run& run) { return position < run.start; });
  return static_cast<std::size_t>(next - runs_.begin()) - 1;
}

const TextAttributes& AttributedString::attributesAt(int index) const {
  return *runs_[runIndexAt(index)].attributes;
}

std::vector<AttributedString::RunView> AttributedString::runs(TextRange range) const {
  std::vector<RunView> views;
  // Clamping moves the start without moving the end: location -2 with length 5 covers units 0 to
  // 3.
  const int from = std::max(0, range.location);
  const int to = std::min(length(), range.end());
  if (from >= to) return views;
  for (auto i = runIndexAt(from); i < runs_.size() && runs_[i].start < to; ++i) {
    const int runEnd = i + 1 < runs_.size() ? runs_[i + 1].start : length();
    const int start = std::max(from, runs_[i].start);
    // The view refers to the set the run holds and takes no share in it, so it must not outlive
    // that run.
    views.push_back({{start, std::min(to, runEnd) - start}, *runs_[i].attributes});
  }
  return views;
}

AttributedString AttributedString::substring(TextRange range) const {
  AttributedString result;
  result.append(*this, range);
  return result;
}

void AttributedString::append(std::u16string_view text,
                              std::shared_ptr<const TextAttributes> attributes) {
  if (text.empty()) return;
  // Taken before the text grows, because the old length is where the new run starts.
  const int start = length();
  text_.append(text);
  // The last run needs no change to cover the new text, as its end is the text's length.
  if (!runs_.empty() && *runs_.back().attributes == *attributes) return;
  runs_.push_back({start, std::move(attributes)});
}

void AttributedString::append(std::u16string_view text, const TextAttributes& attributes) {
  if (text.empty()) return;
  // Comparing with the last run first avoids allocating a set for text that continues the same
  // style.
  if (!runs_.empty() && *runs_.back().attributes == attributes) {
    text_.append(text);
    return;
  }
  // Styles alternate (body text around a bold word or a code span): a run takes the attributes
  // of a recent equal run rather than a copy of its own, as every laid-out row keeps its runs.
  constexpr std::size_t kRecentRuns = 4;
  // After runs A, B, A, B, appending A misses the last run but finds A among these four and shares
  // its set.
  const auto recent = std::min(runs_.size(), kRecentRuns);
  for (auto run = runs_.end() - static_cast<std::ptrdiff_t>(recent); run != runs_.end(); ++run) {
    if (*run->attributes == attributes) return append(text, run->attributes);
  }
  append(text, std::make_shared<const TextAttributes>(attributes));
}

void AttributedString::append(const AttributedString& other) {
  if (other.isEmpty()) return;
  const int offset = length();
  // Index of the first copied run. When it is 0 this string had no runs, so there is no neighbour
  // to join.
  const auto seam = runs_.size();
  text_.append(other.text_);
  runs_.reserve(runs_.size() + other.runs_.size());
  for (const auto& run : other.runs_) runs_.push_back({run.start + offset, run.attributes});
  // Both strings' runs were merged already: only the seam can join.
  if (seam > 0) mergeRuns(seam - 1, seam);
}

void AttributedString::append(const AttributedString& other, TextRange range) {
  const int from = std::max(0, range.location);
  const int to = std::min(other.length(), range.end());
  if (from >= to) return;
  // Maps positions in `other` to positions here, so it must be computed before the text grows.
  // With 10 units here and a range from 4, the shift is 6: a run starting at 2 is clipped to 4 and
  // lands at 10.
  const int shift = length() - from;
  const auto seam = runs_.size();
  text_.append(other.text_, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  for (auto i = other.runIndexAt(from); i < other.runs_.size() && other.runs_[i].start < to; ++i) {
    runs_.push_back({std::max(from, other.runs_[i].start) + shift, other.runs_[i].attributes});
  }
  // The other string's runs were merged already: only the seam can join.
  if (seam > 0) mergeRuns(seam - 1, seam);
}

void AttributedString::reserve(std::size_t units, std::size_t runs) {
  text_.reserve(units);
  runs_.reserve(runs);
}

void AttributedString::insert(int index, const AttributedString& other) {
  if (other.isEmpty()) return;
  if (index >= length()) {
    append(other);
    return;
  }
  // After the split a run starts exactly at `index`, so the inserted runs go between whole runs.
  // Inserting 3 units at 2 into a single run of 4 gives starts 0, 2 and 5.
  splitAt(index);
  const auto position = runIndexAt(index);
  text_.insert(static_cast<std::size_t>(index), other.text_);
  for (auto i = position; i < runs_.size(); ++i) runs_[i].start += other.length();
  std::vector<Run> inserted = other.runs_;
  for (auto& run : inserted) run.start += index;
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(position), inserted.begin(),
               inserted.end());
  // Both strings' runs were merged already: only the two seams can join.
  mergeRuns(position + inserted.size() - 1, position + inserted.size());
  // The left seam comes second: a join here erases a run, which would shift the indexes of the
  // right seam.
  mergeRuns(position == 0 ? 0 : position - 1, position);
}

// Makes a run start at `index`, unless one does already or it lies at either end of the text. The
// two halves share one set, so the caller must merge afterwards to restore the merged form.
void AttributedString::splitAt(int index) {
  if (index <= 0 || index >= length()) return;
  const auto i = runIndexAt(index);
  if (runs_[i].start == index) return;
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, Run{index, runs_[i].attributes});
}

void AttributedString::addAttributes(TextRange range,
                                     const std::function<void(TextAttributes&)>& change) {
  const int from = std::max(0, range.location);
  const int to = std::min(length(), range.end());
  if (from >= to) return;
  // Splitting at both ends lets `change` work on whole runs: a range of 4 units from 3 in a run of
  // 10 gives starts 0, 3 and 7, and only the middle run changes.
  splitAt(from);
  splitAt(to);
  const auto first = runIndexAt(from);
  auto last = first;
  for (auto i = first; i < runs_.size() && runs_[i].start < to; ++i) {
    // Other runs and strings may share this set, so a copy is changed and put in its place.
    auto changed = *runs_[i].attributes;
    change(changed);
    runs_[i].attributes = std::make_shared<const TextAttributes>(std::move(changed));
    last = i;
  }
  // Includes the neighbour on each side, which the change may have made equal. An index past the
  // last run is clamped by mergeRuns.
  mergeRuns(first == 0 ? 0 : first - 1, last + 1);
}

void AttributedString::mergeRuns(std::size_t first, std::size_t last) {
  if (runs_.empty()) return;
  last = std::min(last, runs_.size() - 1);
  if (first >= last) return;
  // Compacts in place: `kept` is the last run retained, and an equal run after it is dropped,
  // which extends the kept one. For A, A, B, A the slots become A, B, A and the fourth is erased.
  auto kept = first;
  for (auto i = first + 1; i <= last; ++i) {
    // Comparing pointers first spares the comparison of whole sets that are shared.
    if (runs_[kept].attributes == runs_[i].attributes ||
        *runs_[kept].attributes == *runs_[i].attributes) {
      continue;
    }
    runs_[++kept] = std::move(runs_[i]);
  }
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(kept) + 1,
              runs_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

bool AttributedString::operator==(const AttributedString& other) const {
  if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i].start != other.runs_[i].start) return false;
    if (runs_[i].attributes != other.runs_[i].attributes &&
        !(*runs_[i].attributes == *other.runs_[i].attributes)) {
      return false;
    }
  }
  return true;
}

bool AttributedString::rangeEquals(TextRange range, const AttributedString& other) const {
  const int from = std::max(0, range.location);
  const int to = std::min(length(), range.end());
  // An empty or inverted range counts as length 0, so it equals only an empty string.
  if (std::max(0, to - from) != other.length()) return false;
  if (other.isEmpty()) return true;
  const std::u16string_view characters(text_);
  if (characters.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)) !=
      std::u16string_view(other.text_)) {
    return false;
  }
  std::size_t theirs = 0;
  for (auto i = runIndexAt(from); i < runs_.size() && runs_[i].start < to; ++i, ++theirs) {
    // Starts are compared relative to the range, and a run that began before it counts as starting
    // at 0, as it would in the substring.
    if (theirs >= other.runs_.size() ||
        other.runs_[theirs].start != std::max(0, runs_[i].start - from)) {
      return false;
    }
    if (runs_[i].attributes != other.runs_[theirs].attributes &&
        !(*runs_[i].attributes == *other.runs_[theirs].attributes)) {
      return false;
    }
  }
  return theirs == other.runs_.size();
}

int AttributedString::commonPrefixLength(const AttributedString& other) const {
  // The qualified name reaches the free function, which this member would otherwise hide.
  const int common = static_cast<int>(brivel::chat::commonPrefixLength(text_, other.text_));
  // Walk the pieces where one run of each string overlaps: the prefix ends at the first piece
  // whose attribute sets differ.
  std::size_t mine = 0;
  std::size_t theirs = 0;
  while (mine < runs_.size() && theirs < other.runs_.size()) {
    const int start = std::max(runs_[mine].start, other.runs_[theirs].start);
    if (start >= common) break;
    if (runs_[mine].attributes != other.runs_[theirs].attributes &&
        !(*runs_[mine].attributes == *other.runs_[theirs].attributes)) {
      return start;
    }
    const int myEnd = mine + 1 < runs_.size() ? runs_[mine + 1].start : length();
    const int theirEnd =
        theirs + 1 < other.runs_.size() ? other.runs_[theirs + 1].start : other.length();
    // Steps past whichever run ends first, or both when they end together, so the next piece
    // starts at that end.
    if (myEnd <= theirEnd) ++mine;
    if (theirEnd <= myEnd) ++theirs;
  }
  return common;
}

std::size_t AttributedString::hash(TextRange range) const {
  // Characters and run boundaries; attributes only through the boundaries they make, which is
  // enough to spread keys while equality settles the rest.
  const int from = std::max(0, range.location);
  const int to = std::min(length(), range.end());
  if (from >= to) return std::hash<std::u16string_view>{}(std::u16string_view());
  std::size_t value = std::hash<std::u16string_view>{}(std::u16string_view(text_).substr(
      static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  for (auto i = runIndexAt(from); i < runs_.size() && runs_[i].start < to; ++i) {
    // Relative, clipped starts make the hash equal that of the same range held as a string of its
    // own.
    value = value * 31 + static_cast<std::size_t>(std::max(0, runs_[i].start - from));
  }
  return value;
}

}  // namespace brivel::chat
