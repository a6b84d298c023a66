/*
 * Computes a line diff of two texts and prints it as compact numbered text with a little context
 * around each change. The texts are split into lines, equal lines get equal integer ids, and an
 * edit script over those ids is built in one of two ways, chosen by the size of the table it would
 * need. The script is grouped into runs, which the printer walks while counting old and new line
 * numbers side by side. Both ways give steps in text order with indexes into the full line lists,
 * so the later stages need not know which one ran.
 */
#include "agent/tools/edit_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace brivel::agent {
namespace {

constexpr std::size_t kContextLines = 4;

enum class StepKind : uint8_t { context, added, removed };

// One line of the edit script, in text order; `index` points into the old lines for context
// and removed steps and into the new lines for added steps.
struct Step {
  StepKind kind;
  std::size_t index;
};

// Lines become small integers so that the inner loops compare numbers, not strings.
void internLines(const std::vector<std::string>& oldLines,
                 const std::vector<std::string>& newLines, std::vector<uint32_t>& oldIds,
                 std::vector<uint32_t>& newIds) {
  // The keys are views into the caller's strings, which outlive this local map, so no line is
  // copied.
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(oldLines.size() + newLines.size());
  const auto idOf = [&ids](const std::string& line) {
    // The next id is the map's size before insertion, and try_emplace leaves a known line's id
    // alone: "a", "b", "a" become 0, 1, 0. One map serves both lists, so equal ids mean equal
    // lines across them.
    const auto next = static_cast<uint32_t>(ids.size());
    return ids.try_emplace(line, next).first->second;
  };
  oldIds.reserve(oldLines.size());
  newIds.reserve(newLines.size());
  for (const auto& line : oldLines) oldIds.push_back(idOf(line));
  for (const auto& line : newLines) newIds.push_back(idOf(line));
}

// The table walk: from the end, a matching pair is context, a tie takes the added line first.
// The common suffix is exactly what the walk's first steps take as context, so it is left out
// of the table.
std::vector<Step> tableDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                            std::size_t suffix) {
  const std::size_t n = a.size() - suffix;
  const std::size_t m = b.size() - suffix;
  const std::size_t width = m + 1;
  // Cell (i, j) holds the length of the longest common subsequence of the first i ids of `a` and
  // the first j of `b`. Row 0 and column 0 stand for an empty side and stay 0, which is why each
  // dimension is one larger.
  std::vector<uint32_t> table((n + 1) * width, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      table[(i + 1) * width + j + 1] =
          a[i] == b[j] ? table[i * width + j] + 1
                       : std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  std::vector<Step> reversed;
  reversed.reserve(n + m + suffix);
  for (std::size_t k = 0; k < suffix; ++k) {
    reversed.push_back({StepKind::context, a.size() - 1 - k});
  }
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
      reversed.push_back({StepKind::context, i - 1});
      --i;
      --j;
    } else if (j > 0 && (i == 0 || table[i * width + j - 1] >= table[(i - 1) * width + j])) {
      // The script is built backwards, so taking the added line first puts it after the removed
      // one in the result: for old [x] and new [y] both neighbours are 0, and the reversed steps
      // read removed x, added y.
      reversed.push_back({StepKind::added, j - 1});
      --j;
    } else {
      reversed.push_back({StepKind::removed, i - 1});
      --i;
    }
  }
  return {reversed.rbegin(), reversed.rend()};
}

// Myers' O(ND) diff with the linear-space middle-snake refinement: memory grows with the
// number of lines, time with lines times differences.
class LinearDiff {
 public:
  LinearDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) : a_(a), b_(b) {}

  std::vector<Step> run() {
    compare(0, a_.size(), 0, b_.size());
    // Moving the steps out leaves the object spent, so run is meant for one call per instance.
    return std::move(steps_);
  }

 private:
  // A stretch of matching lines that splits a range in two; it may be empty, with (x, y) equal to
  // (u, v). `edits` counts the edits of the whole path through the range.
  struct Snake {
    std::ptrdiff_t x = 0, y = 0, u = 0, v = 0;  // from (x, y) to (u, v), relative to the range
    std::ptrdiff_t edits = 0;
  };

  // Appends the steps for a[aLo, aHi) against b[bLo, bHi) in text order: the common start, the
  // middle, then the common end. The order of the calls matters because steps_ is not sorted
  // afterwards.
  void compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) {
    while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) {
      steps_.push_back({StepKind::context, aLo});
      ++aLo;
      ++bLo;
    }
    // Only what the prefix loop left is examined, so no line is counted at both ends: for [x]
    // against [x, x] the prefix takes one pair and the suffix none.
    std::size_t suffix = 0;
    while (aLo < aHi - suffix && bLo < bHi - suffix && a_[aHi - 1 - suffix] == b_[bHi - 1 - suffix]) {
      ++suffix;
    }
    aHi -= suffix;
    bHi -= suffix;
    if (aLo == aHi || bLo == bHi) {
      for (std::size_t i = aLo; i < aHi; ++i) steps_.push_back({StepKind::removed, i});
      for (std::size_t j = bLo; j < bHi; ++j) steps_.push_back({StepKind::added, j});
    } else {
      const Snake snake = middleSnake(aLo, aHi, bLo, bHi);
      if (snake.edits <= 1) {
        // Cannot happen once common ends are trimmed; stay correct rather than loop.
        for (std::size_t i = aLo; i < aHi; ++i) steps_.push_back({StepKind::removed, i});
        for (std::size_t j = bLo; j < bHi; ++j) steps_.push_back({StepKind::added, j});
      } else {
        const auto x = aLo + static_cast<std::size_t>(snake.x);
        const auto y = bLo + static_cast<std::size_t>(snake.y);
        const auto u = aLo + static_cast<std::size_t>(snake.u);
        const auto v = bLo + static_cast<std::size_t>(snake.v);
        // The recursion ends because a path of two or more edits is split into two parts with
        // fewer edits each; 5 edits become 3 and 2.
        compare(aLo, x, bLo, y);
        for (std::size_t i = x; i < u; ++i) steps_.push_back({StepKind::context, i});
        compare(u, aHi, v, bHi);
      }
    }
    // aHi was already lowered by `suffix`, so it is the index of the first line of the common end.
    for (std::size_t k = 0; k < suffix; ++k) steps_.push_back({StepKind::context, aHi + k});
  }

  // Searches from both ends at once and stops where the two paths meet. Entry k of `forward` is
  // the farthest x reached on diagonal k = x - y with d edits; `backward` holds the same, measured
  // from the range's end. Earlier rounds are overwritten, which keeps memory linear but yields
  // only the middle of the path.
  Snake middleSnake(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) const {
    const auto n = static_cast<std::ptrdiff_t>(aHi - aLo);
    const auto m = static_cast<std::ptrdiff_t>(bHi - bLo);
    const std::ptrdiff_t delta = n - m;
    // A path's edit count has the same parity as n - m, so an odd total is found in the forward
    // pass (d edits against d - 1) and an even one in the backward pass (d against d).
    const bool isOdd = (delta % 2) != 0;
    const std::ptrdiff_t maxD = (n + m + 1) / 2;
    // Reading neighbours touches diagonals -(maxD + 1) to maxD + 1; the offset shifts them to 0
    // through 2 * maxD + 2, which is exactly the size of the arrays.
    const std::ptrdiff_t offset = maxD + 1;
    std::vector<std::ptrdiff_t> forward(static_cast<std::size_t>(2 * maxD + 3), 0);
    std::vector<std::ptrdiff_t> backward(static_cast<std::size_t>(2 * maxD + 3), 0);
    const auto at = [offset](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
      return v[static_cast<std::size_t>(k + offset)];
    };
    const auto oldAt = [&](std::ptrdiff_t x) { return a_[aLo + static_cast<std::size_t>(x)]; };
    const auto newAt = [&](std::ptrdiff_t y) { return b_[bLo + static_cast<std::size_t>(y)]; };
    for (std::ptrdiff_t d = 0; d <= maxD; ++d) {
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        // Coming from k + 1 keeps x and uses up a new line; coming from k - 1 raises x and uses up
        // an old line. The neighbour that reached farther is taken. At d = 0 the zero in slot 1
        // supplies the start x = 0.
        std::ptrdiff_t x = (k == -d || (k != d && at(forward, k - 1) < at(forward, k + 1)))
                               ? at(forward, k + 1)
                               : at(forward, k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t startX = x;
        const std::ptrdiff_t startY = y;
        while (x < n && y < m && oldAt(x) == newAt(y)) {
          ++x;
          ++y;
        }
        at(forward, k) = x;
        const std::ptrdiff_t reverseK = delta - k;
        // The range test admits only diagonals that the backward pass reached in its previous
        // round. Backward x counts from the end, so the paths have met once the two add up to at
        // least n.
        if (isOdd && reverseK >= -(d - 1) && reverseK <= d - 1 &&
            x + at(backward, reverseK) >= n) {
          return {startX, startY, x, y, 2 * d - 1};
        }
      }
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && at(backward, k - 1) < at(backward, k + 1)))
                               ? at(backward, k + 1)
                               : at(backward, k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t startX = x;
        const std::ptrdiff_t startY = y;
        while (x < n && y < m && oldAt(n - 1 - x) == newAt(m - 1 - y)) {
          ++x;
          ++y;
        }
        at(backward, k) = x;
        const std::ptrdiff_t forwardK = delta - k;
        if (!isOdd && forwardK >= -d && forwardK <= d && x + at(forward, forwardK) >= n) {
          // Positions counted from the end are turned round here, which also swaps start and end:
          // with n = 10, a backward run from 3 to 5 becomes the span 5 to 7.
          return {n - x, m - y, n - startX, m - startY, 2 * d};
        }
      }
    }
    return {0, 0, 0, 0, n + m};  // unreachable: the paths always meet by maxD
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  std::vector<Step> steps_;
};

// Groups the script into parts; between two context runs every removed line goes before every
// added line, which the table walk already guarantees and the linear path needs.
std::vector<DiffPart> groupSteps(const std::vector<Step>& steps,
                                 const std::vector<std::string>& oldLines,
                                 const std::vector<std::string>& newLines) {
  std::vector<DiffPart> parts;
  DiffPart removed{DiffPart::Kind::removed, {}};
  DiffPart added{DiffPart::Kind::added, {}};
  const auto flushChanges = [&] {
    // std::exchange leaves an empty buffer behind, so the next change starts fresh; an empty run
    // adds no part.
    if (!removed.lines.empty()) parts.push_back(std::exchange(removed, {DiffPart::Kind::removed, {}}));
    if (!added.lines.empty()) parts.push_back(std::exchange(added, {DiffPart::Kind::added, {}}));
  };
  for (const auto& step : steps) {
    switch (step.kind) {
      case StepKind::removed:
        removed.lines.push_back(oldLines[step.index]);
        continue;
      case StepKind::added:
        added.lines.push_back(newLines[step.index]);
        continue;
      case StepKind::context:
        // A context step ends the change before it, so the buffered lines must go out first to
        // keep text order.
        flushChanges();
        if (parts.empty() || parts.back().kind != DiffPart::Kind::context) {
          parts.push_back({DiffPart::Kind::context, {}});
        }
        parts.back().lines.push_back(oldLines[step.index]);
        continue;
    }
  }
  flushChanges();
  return parts;
}

std::string padLeft(std::size_t number, std::size_t width) {
  return fmt::format("{:>{}}", number, width);
}

}  // namespace

std::vector<std::string> splitEditLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                  : end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The piece after a final line feed is not a line: "a\r\nb\n" gives "a" and "b", and "\n" gives
  // one empty line.
  if (lines.size() > 1 && lines.back().empty() && !text.empty() && text.back() == '\n') {
    lines.pop_back();
  }
  return lines;
}

std::vector<DiffPart> diffLines(const std::vector<std::string>& oldLines,
                                const std::vector<std::string>& newLines,
                                std::size_t maxTableCells) {
  std::vector<uint32_t> a;
  std::vector<uint32_t> b;
  internLines(oldLines, newLines, a, b);
  // The table path uses this count to shrink its table; the linear path trims common ends itself.
  std::size_t suffix = 0;
  while (suffix < a.size() && suffix < b.size() &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t rows = a.size() - suffix + 1;
  const std::size_t columns = b.size() - suffix + 1;
  // Dividing instead of multiplying avoids overflow, and `columns` is at least 1. At the default
  // limit of 4194304 cells, 2047 lines a side before the common end still fit (2048 <= 2048),
  // while 2048 a side do not.
  const bool fitsTable = rows <= maxTableCells / columns;
  const auto steps = fitsTable ? tableDiff(a, b, suffix) : LinearDiff(a, b).run();
  return groupSteps(steps, oldLines, newLines);
}

std::string generateEditDiff(std::string_view oldText, std::string_view newText) {
  const auto oldLines = splitEditLines(oldText);
  const auto newLines = splitEditLines(newText);
  const auto parts = diffLines(oldLines, newLines);
  // The larger line count sets the width of the number column: 120 lines against 95 give 3.
  const std::size_t width =
      std::to_string(std::max({oldLines.size(), newLines.size(), std::size_t{1}})).size();
  const std::string separator = " " + std::string(width, ' ') + " ...\n";

  std::string output;
  std::size_t oldNumber = 1;
  std::size_t newNumber = 1;
  const auto appendLine = [&](char sign, std::size_t number, const std::string& line) {
    output += sign;
    output += padLeft(number, width);
    output += ' ';
    output += line;
    output += '\n';
  };
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto& part = parts[p];
    switch (part.kind) {
      case DiffPart::Kind::removed:
        // Removed lines are numbered in the old text and added ones in the new, so each kind
        // advances only its own counter. `continue` goes on to the next part; only context parts
        // reach the code after the switch.
        for (const auto& line : part.lines) appendLine('-', oldNumber++, line);
        continue;
      case DiffPart::Kind::added:
        for (const auto& line : part.lines) appendLine('+', newNumber++, line);
        continue;
      case DiffPart::Kind::context:
        break;
    }
    const std::size_t count = part.lines.size();
    const bool changeBefore = p > 0;
    const bool changeAfter = p + 1 < parts.size();
    // Shown lines are [0, head) and [count - tail, count); the rest only advance the numbers.
    std::size_t head = 0;
    std::size_t tail = 0;
    bool hasSeparator = false;
    // Context between two changes is shown whole up to 8 lines; of 9 lines, the first four, the
    // separator and the last four appear. Beside a single change only the nearest four are kept,
    // and with no change none are, which makes the diff of equal texts empty.
    if (changeBefore && changeAfter) {
      if (count <= 2 * kContextLines) {
        head = count;
      } else {
        head = kContextLines;
        tail = kContextLines;
        hasSeparator = true;
      }
    } else if (changeBefore) {
      head = std::min(count, kContextLines);
    } else if (changeAfter) {
      tail = std::min(count, kContextLines);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const bool isShown = i < head || i >= count - tail;
      // A separator implies more than eight lines, so the line at `head` is hidden and the mark is
      // printed once, in its place.
      if (hasSeparator && i == head) output += separator;
      if (isShown) appendLine(' ', oldNumber, part.lines[i]);
      // Hidden lines count too, or later numbers would be too low. Context is printed with its old
      // number, while newNumber advances for the added lines that follow.
      ++oldNumber;
      ++newNumber;
    }
  }
  return output;
}

}  // namespace brivel::agent
