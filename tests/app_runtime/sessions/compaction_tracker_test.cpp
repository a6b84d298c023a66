#include "app_runtime/sessions/compaction_tracker.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brivel::runtime {
namespace {

// Orders in which a session's two sources reach the main thread: "c" sends a command (tickets
// count from 1), "S" and "s" are reader states with a compaction running or none, "E" the
// reader's telling of a compaction's end event, "O" of a turn's, "eN+" ends command N and expects
// that end to be the state's to tell, "eN-" expects it to change nothing (stale, or told by the
// reader already), "r" retires the harness. `shown` is whether a compaction shows running after
// each step.
TEST(CompactionTracker, ShowsTheCompactionThatRunsWhicheverSourceComesFirst) {
  const struct {
    const char* name;
    const char* steps;
    const char* shown;
  } cases[] = {
      {"one compaction, its end last", "c S E s e1-", "TTTFF"},
      {"one compaction, the reader's state without its end event", "c S s e1-", "TTFF"},
      {"one compaction, its end before the reader's", "c S e1+ s", "TTFF"},
      {"refused at once", "c e1+", "TF"},
      {"failed before it started: the reader tells no start", "c s e1+", "TTF"},
      {"failed before it started: the reader tells its end", "c E s e1-", "TFFF"},
      {"failed before it started, a second one queued", "c c E S E s e1- e2-", "TTTTTFFF"},
      {"its end never told, a turn behind it told before the command's end", "c S O e1- s",
       "TTFFF"},
      {"its end never told, the command's end before the turn behind it", "c S e1+ O s", "TTFFF"},
      {"a turn before it, told before its start", "c O S E s e1-", "TTTTFF"},
      {"the first's end after the second's start", "c S s c S e1-", "TTFTTT"},
      {"the first's end after the second is sent", "c S s c e1- S", "TTFTTT"},
      {"the first's end before the second is sent", "c S E s e1- c S", "TTTFFTT"},
      {"the first's end after the second's start, the reader behind", "c S c e1- s S", "TTTTTT"},
      {"the second refused at once while the first runs", "c S c e2+ s e1-", "TTTTFF"},
      {"the first's end after one the harness began", "c S s S e1-", "TTFTT"},
      {"one the harness began, then a command queued behind it", "S c s S e1+ s", "TTTTFF"},
      {"a retired harness's late end", "c S r e1- c S", "TTFFTT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompactionTracker tracker;
    std::vector<CompactionTracker::Ticket> tickets;
    std::string shown;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      SCOPED_TRACE(step);
      if (step == "c") {
        tickets.push_back(tracker.commandSent());
      } else if (step == "S" || step == "s") {
        tracker.readerShows(step == "S");
      } else if (step == "E") {
        tracker.readerTellsEnd();
      } else if (step == "O") {
        tracker.readerTellsOtherWork();
      } else if (step == "r") {
        tracker.reset();
      } else {
        const auto ticket = tickets.at(static_cast<std::size_t>(step[1] - '1'));
        EXPECT_EQ(tracker.commandEnded(ticket), step[2] == '+');
      }
      shown += tracker.isCompacting() ? 'T' : 'F';
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// The reader's outcome is that of a compaction before the one a sent command waits for.
TEST(CompactionTracker, TakesNoOutcomeFromTheReaderWhileASentCommandWaitsForItsStart) {
  CompactionTracker tracker;
  EXPECT_TRUE(tracker.acceptsReaderOutcome());
  const auto first = tracker.commandSent();
  EXPECT_FALSE(tracker.acceptsReaderOutcome());
  tracker.readerShows(true);
  EXPECT_TRUE(tracker.acceptsReaderOutcome());
  tracker.readerShows(false);
  (void)tracker.commandSent();
  EXPECT_FALSE(tracker.acceptsReaderOutcome()) << "the first one's end, told late";
  EXPECT_FALSE(tracker.commandEnded(first));
  EXPECT_FALSE(tracker.acceptsReaderOutcome());
}

}  // namespace
}  // namespace brivel::runtime
