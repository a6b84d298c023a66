#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace brivel::runtime {

/// Which compaction a session shows running, from its two sources: the compaction commands it
/// sends, whose ends come back from a thread that waits for each, and its reader's states,
/// which tell each compaction's start and end in the order the harness published them. A
/// command's end is passed on behind the reader's account of every event published before it,
/// so the reader has told that compaction's start and end by the time the end arrives, unless
/// it never saw them (it fell behind, or the log refused the end). Other compactions may have
/// started by then (a second command, or one the harness began itself): the end then changes
/// nothing. A plain value owned by the main thread.
class CompactionTracker {
 public:
  using Ticket = int64_t;

  /// A compaction command sent: it shows running until its end, or until the reader tells a
  /// start, which is taken for that of the oldest command not yet started.
  [[nodiscard]] Ticket commandSent();
  /// The reader's state says whether a compaction runs. A start no sent command waits for is
  /// one begun elsewhere (by the harness itself, or found running at a catch-up).
  void readerShows(bool isReaderCompacting);
  /// The command `ticket` has ended. True while it is still the newest compaction begun, when
  /// its end is the state's to tell. When the reader shows this command's compaction running,
  /// its flag counts for nothing from now until the reader too has told that end.
  [[nodiscard]] bool commandEnded(Ticket ticket);
  /// Nothing runs any more (the harness was retired): the ends of earlier commands are stale.
  void reset();

  [[nodiscard]] bool isCompacting() const {
    return !unstarted_.empty() || (isReaderCompacting_ && !isReaderEndOwed_);
  }
  /// Whether an outcome the reader tells may be shown: not while a sent command waits for its
  /// start, whose outcome is none until it ends (the reader's may be that of the compaction
  /// before it).
  [[nodiscard]] bool acceptsReaderOutcome() const { return unstarted_.empty(); }

 private:
  // Sent commands whose start the reader has not told and that have not ended, oldest first.
  std::deque<Ticket> unstarted_;
  Ticket issued_ = 0;
  // The newest compaction begun: a command sent, or a start the reader told of its own.
  Ticket newest_ = 0;
  bool isReaderCompacting_ = false;
  // The compaction the reader shows running: the command whose start it told, or one of its
  // own; none while it shows none.
  std::optional<Ticket> readerRunning_;
  // The reader still shows running a compaction whose command has ended.
  bool isReaderEndOwed_ = false;
};

}  // namespace brivel::runtime
