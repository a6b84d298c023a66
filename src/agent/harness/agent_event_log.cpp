/*
 * Gives the event log's two forward reads a default built on loadLatestDurables: fetch the whole
 * branch, then cut out the wanted part. A log that can page forward by itself may override them.
 */
#include "agent/harness/agent_event_log.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace brivel::agent {
namespace {

// Expects a count of at least 1, as a negative one would turn into a huge size. With 5 entries,
// first 3 and count 10, the end is min(5, 13) = 5 and two entries are moved out.
std::vector<AgentEventEntry> slice(std::vector<AgentEventEntry> branch, std::size_t first,
                                   int64_t count) {
  const auto end = std::min(branch.size(), first + static_cast<std::size_t>(count));
  if (first >= end) return {};
  return {std::make_move_iterator(branch.begin() + static_cast<std::ptrdiff_t>(first)),
          std::make_move_iterator(branch.begin() + static_cast<std::ptrdiff_t>(end))};
}

}  // namespace

std::vector<AgentEventEntry> AgentEventLog::loadEarliestDurables(const AgentEventID& branch,
                                                                 int64_t count) {
  if (count < 1) return {};
  return slice(loadLatestDurables(branch, std::numeric_limits<int64_t>::max()), 0, count);
}

std::vector<AgentEventEntry> AgentEventLog::loadDurablesAfter(const AgentEventID& id,
                                                              const AgentEventID& branch,
                                                              int64_t count) {
  if (count < 1) return {};
  auto entries = loadLatestDurables(branch, std::numeric_limits<int64_t>::max());
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const AgentEventEntry& entry) { return entry.id == id; });
  if (found == entries.end()) return {};
  // One past the match, which leaves out the entry itself; for the branch's tip this equals the
  // size and the slice is empty.
  const auto first = static_cast<std::size_t>(found - entries.begin()) + 1;
  return slice(std::move(entries), first, count);
}

}  // namespace brivel::agent
