#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brivel::platform {
class CancellationSignal;
}

namespace brivel::agent {

/// A leading stretch of a file whose line feeds were counted ahead of the line reader, so
/// that the reader can start where the stretch ends: a plain value, made by
/// countBeforeLineFeed, which runs on the calling thread and helpers it joins before
/// returning.
struct CountedFilePrefix {
  /// The stretch's length in bytes, from the start of the file.
  int64_t byteCount = 0;
  /// The line feeds within it.
  int64_t lineFeedCount = 0;
  /// The stretch ends in a line feed (false when it is empty).
  bool endsInLineFeed = false;

  bool operator==(const CountedFilePrefix&) const = default;

  /// How the stretch is cut and how many threads count it; tests use tiny blocks.
  struct Split {
    std::size_t blockBytes = 2 * 1'048'576;
    /// At most; never more than the machine has cores, since the copying is what they share.
    unsigned threadCount = 4;
  };

  /// Counts the line feeds of the open regular file `descriptor` (of `fileSize` bytes when it
  /// was described) in whole blocks read on several threads at once, and gives the longest
  /// run of blocks from the start that holds fewer than `lineFeedLimit` line feeds: the line
  /// that follows the limit-th line feed begins after it. The stretch ends early where the
  /// file turns out shorter than `fileSize`; it never goes past `fileSize`. A file counted a
  /// block at a time on one thread goes no faster than one copy out of the page cache; most
  /// of that copying is spread over the threads here. Reads with pread, so the descriptor's
  /// position is left as it is. Throws std::system_error with the errno of a failed read.
  /// `cancellation` (may be null: none) is asked before every block and ends the count with
  /// CancellationError.
  [[nodiscard]] static CountedFilePrefix countBeforeLineFeed(
      int descriptor, int64_t fileSize, int64_t lineFeedLimit,
      const std::shared_ptr<platform::CancellationSignal>& cancellation, Split split);
  [[nodiscard]] static CountedFilePrefix countBeforeLineFeed(
      int descriptor, int64_t fileSize, int64_t lineFeedLimit,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) {
    return countBeforeLineFeed(descriptor, fileSize, lineFeedLimit, cancellation, Split{});
  }
};

}  // namespace brivel::agent
