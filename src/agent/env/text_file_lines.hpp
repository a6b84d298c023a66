#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivel::agent {

/// The lines of a text file that a TextLineWindow asked for, and how many lines the file has.
/// A plain value.
struct TextFileLines {
  /// The window's lines from its first line on, in file order: UTF-8 (ill-formed bytes became
  /// U+FFFD), without their line feed and without one carriage return before it. Fewer than
  /// asked when the file ends first or the byte limit ended the window.
  std::vector<std::string> lines;
  /// The number of lines in the file; when `isCountComplete` is false, a lower bound: the
  /// file has at least this many.
  int64_t lineCount = 0;
  /// The whole file was read, so `lineCount` is exact.
  bool isCountComplete = true;
  /// The last of `lines` is only the beginning of a line longer than the byte limit.
  bool isLastLineCut = false;
  /// The window's first line starts past the window's maxBytesBefore (or not at all within
  /// it): the file was read no further, `lines` is empty and `lineCount` a lower bound.
  bool isWindowBeyondReach = false;

  bool operator==(const TextFileLines&) const = default;
};

}  // namespace brivel::agent
