#include "app_runtime/sessions/compaction_tracker.hpp"

#include <algorithm>

namespace brivel::runtime {

CompactionTracker::Ticket CompactionTracker::commandSent() {
  newest_ = ++issued_;
  unstarted_.push_back(newest_);
  return newest_;
}

void CompactionTracker::readerShows(bool isReaderCompacting) {
  if (isReaderCompacting && !isReaderCompacting_) {
    // The harness runs what it is sent in order, so a start belongs to the oldest command.
    if (!unstarted_.empty()) {
      unstarted_.pop_front();
    } else {
      newest_ = ++issued_;
    }
  }
  if (!isReaderCompacting) isReaderEndOwed_ = false;
  isReaderCompacting_ = isReaderCompacting;
}

bool CompactionTracker::commandEnded(Ticket ticket) {
  const auto waiting = std::find(unstarted_.begin(), unstarted_.end(), ticket);
  if (waiting != unstarted_.end()) unstarted_.erase(waiting);
  if (ticket != newest_) return false;
  // The reader may lag behind the command's end: its running flag is that compaction's.
  if (isReaderCompacting_) isReaderEndOwed_ = true;
  return true;
}

void CompactionTracker::reset() {
  unstarted_.clear();
  newest_ = ++issued_;
  isReaderCompacting_ = false;
  isReaderEndOwed_ = false;
}

}  // namespace brivel::runtime
