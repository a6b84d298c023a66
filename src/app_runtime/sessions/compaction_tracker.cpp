#include "app_runtime/sessions/compaction_tracker.hpp"

#include <algorithm>

namespace brivel::runtime {

CompactionTracker::Ticket CompactionTracker::commandSent() {
  newest_ = ++issued_;
  unstarted_.push_back(newest_);
  pending_.insert(newest_);
  return newest_;
}

void CompactionTracker::readerShows(bool isReaderCompacting) {
  if (isReaderCompacting && !isReaderCompacting_) {
    // The harness runs what it is sent in order, so a start belongs to the oldest command.
    if (!unstarted_.empty()) {
      readerRunning_ = unstarted_.front();
      unstarted_.pop_front();
    } else {
      newest_ = ++issued_;
      readerRunning_ = newest_;
    }
  }
  if (!isReaderCompacting) {
    // The reader's state has the end of what it showed running, from its end event or from a
    // state rebuilt after it.
    if (readerRunning_) endTold(*readerRunning_);
    readerRunning_.reset();
    isReaderEndOwed_ = false;
  }
  isReaderCompacting_ = isReaderCompacting;
}

void CompactionTracker::readerTellsEnd() {
  if (readerRunning_) {
    endTold(*readerRunning_);
    return;
  }
  if (unstarted_.empty()) return;
  // The harness runs what it is sent in order: an end with no start is the oldest command's.
  endTold(unstarted_.front());
  unstarted_.pop_front();
}

void CompactionTracker::readerTellsOtherWork() {
  if (!readerRunning_) return;
  endTold(*readerRunning_);
  isReaderEndOwed_ = true;
}

bool CompactionTracker::commandEnded(Ticket ticket) {
  const auto waiting = std::find(unstarted_.begin(), unstarted_.end(), ticket);
  if (waiting != unstarted_.end()) unstarted_.erase(waiting);
  pending_.erase(ticket);
  const bool isTold = toldEnded_.erase(ticket) > 0;
  // The reader still shows it running only when it never saw its end (it fell behind, or the
  // log refused to store it): its running flag is then that of a compaction that has ended.
  if (readerRunning_ == ticket) isReaderEndOwed_ = true;
  return ticket == newest_ && !isTold;
}

void CompactionTracker::reset() {
  unstarted_.clear();
  pending_.clear();
  toldEnded_.clear();
  newest_ = ++issued_;
  isReaderCompacting_ = false;
  readerRunning_.reset();
  isReaderEndOwed_ = false;
}

void CompactionTracker::endTold(Ticket ticket) {
  if (pending_.contains(ticket)) toldEnded_.insert(ticket);
}

}  // namespace brivel::runtime
