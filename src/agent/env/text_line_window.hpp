#pragma once

#include <cstdint>
#include <limits>

namespace brivel::agent {

/// Which lines of a text file ExecutionEnv::readTextLines gives, and how much of the file it
/// may hold or read for them. Lines are numbered from 1 and split as the read tool splits a
/// text: at line feeds, with no empty last line for a text that ends in one. A plain value.
struct TextLineWindow {
  /// The first line wanted; values below 1 mean 1.
  int64_t firstLine = 1;
  /// The most lines wanted; zero or less wants none (the file is still counted).
  int64_t maxLines = 0;
  /// The most bytes of line text kept. The window ends before a line that would pass it; a
  /// first line longer than this is kept cut at a character boundary.
  int64_t maxBytes = 0;
  /// How far past the window's last line the file is read to count its remaining lines. A
  /// file that goes on beyond that is left unread and its line count is only a lower bound,
  /// so a window near the start of a huge file costs only the window and this much.
  int64_t maxBytesCountedAfter = 0;
  /// How far into the file the window's first line may start. The lines before a window are
  /// read only to count them, so without a bound a window past a huge (or sparse) file's
  /// first lines would cost a scan of all of it; a window that starts later is not reached
  /// (TextFileLines::isWindowBeyondReach).
  int64_t maxBytesBefore = std::numeric_limits<int64_t>::max();

  bool operator==(const TextLineWindow&) const = default;
};

}  // namespace brivel::agent
