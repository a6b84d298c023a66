#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>

namespace brivel::runtime {

/// Which compaction a session shows running, and whose report of its end stands, from its two
/// sources: the compaction commands it sends, whose ends come back from a thread that waits for
/// each, and its reader's states, which tell each compaction's start and end in the order the
/// harness published them. A command's end is passed on behind the reader's account of every
/// event published before it, but the reader may have told more by then: the turn of a prompt
/// queued behind the compaction, or another compaction (a second command, or one the harness
/// began itself). Where the reader told the compaction's end, its account stands and the
/// command's end changes nothing, so what the state shows is always what last happened in the
/// harness's order; the command's end tells only an end the reader never saw (it fell behind
/// and did not rebuild it, or the log refused to store it). A plain value owned by the main
/// thread.
class CompactionTracker {
 public:
  using Ticket = int64_t;

  /// A compaction command sent: it shows running until its end, or until the reader tells a
  /// start, which is taken for that of the oldest command not yet started.
  [[nodiscard]] Ticket commandSent();
  /// The reader's state says whether a compaction runs. A start no sent command waits for is
  /// one begun elsewhere (by the harness itself, or found running at a catch-up). A state that
  /// shows none after one ran tells that one's end.
  void readerShows(bool isReaderCompacting);
  /// The reader tells a compaction's end as it happened (its completion or its failure), ahead
  /// of the state that shows it no longer running. With none shown running, it is the end of
  /// the oldest command not yet started: one that failed before it began (nothing to
  /// summarise).
  void readerTellsEnd();
  /// The reader tells a turn's event, or another compaction's start. Nothing else runs while a
  /// compaction does: one it still shows running has ended, though it never saw that end (the
  /// log refused to store it), and its flag counts for nothing from now on.
  void readerTellsOtherWork();
  /// The command `ticket` has ended. True when its end is the state's to tell: it is still the
  /// newest compaction begun and the reader has not told its end. When the reader shows this
  /// command's compaction running, its flag counts for nothing from now until the reader too
  /// has told that end.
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
  /// The reader told the end of `ticket`: a command's own end, when it comes, tells nothing.
  void endTold(Ticket ticket);

  // Sent commands whose start the reader has not told and that have not ended, oldest first.
  std::deque<Ticket> unstarted_;
  // Sent commands whose end has not come back.
  std::set<Ticket> pending_;
  // Pending commands whose end the reader has told.
  std::set<Ticket> toldEnded_;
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
