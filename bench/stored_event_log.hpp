/*
 * Builds an event log directory straight from generated events: one file of lines per segment,
 * then a manifest that describes them all. Two links run through the loops, `parent` from event to
 * event and `previous` from segment to segment, and both carry over segment boundaries so the
 * chain stays unbroken.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "agent/harness/agent_event_log_manifest.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::bench {

/// Writes `count` events, `eventNumber(0)` … `eventNumber(count - 1)`, in one chain into the
/// event log directory `root` of `session`, in the log's own line forms and segment sizes, with
/// the last event as the leaf: a stored session's history without running its turns. Gives the
/// leaf's id (none when `count` is 0).
inline std::optional<agent::AgentEventID> writeStoredEventLog(const std::filesystem::path& root,
                                const agent::AgentSessionMetadata& session, int64_t count,
                                const std::function<agent::AgentEvent(int64_t)>& eventNumber) {
  using namespace agent;
  constexpr int64_t kSegmentSize = JSONLAgentEventLog::kDefaultMaxEntriesPerSegment;
  constexpr int64_t kTimestamp = 1'741'064'769'000;
  std::filesystem::create_directories(root);
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  AgentEventLogManifest manifest{session, {}};
  std::optional<AgentEventID> parent;
  std::optional<AgentEventSegmentID> previous;
  // A segment is opened only while events remain. With 2 * kSegmentSize + 1 events there are
  // three, the last holding one; with 0 there are none, and the manifest is still written, without
  // a leaf.
  for (int64_t sequence = 0; sequence * kSegmentSize < count; ++sequence) {
    AgentEventSegmentDescriptor descriptor{AgentEventSegmentID{platform::newUuidV4()},
                                           sequence,
                                           previous,
                                           std::nullopt,
                                           std::nullopt,
                                           0,
                                           std::nullopt};
    descriptor.path = JSONLAgentEventLog::segmentFilename(sequence, descriptor.id);
    std::ofstream file(root / *descriptor.path, std::ios::binary);
    // Here `parent` is still the last event of the segment before, or none in the first segment.
    file << encodeEventSegmentLine({AgentEventSegmentHeader{descriptor.id, session.id, sequence,
                                                            previous, kTimestamp, parent}})
         << '\n';
    const auto end = std::min(count, (sequence + 1) * kSegmentSize);
    for (int64_t number = sequence * kSegmentSize; number < end; ++number) {
      AgentEventEntry entry{AgentEventID{platform::newUuidV4()}, session.id,
                            descriptor.id, parent, kTimestamp, eventNumber(number)};
      file << encodeEventSegmentLine({entry}) << '\n';
      if (!descriptor.firstEventId) descriptor.firstEventId = entry.id;
      descriptor.lastEventId = entry.id;
      descriptor.entryCount += 1;
      parent = entry.id;
    }
    // Only a segment with another after it gets a footer; the last one stays without, even when it
    // is exactly full, since `end` then equals `count`.
    if (end < count) {
      file << encodeEventSegmentLine({AgentEventSegmentFooter{
                  descriptor.id, descriptor.entryCount, descriptor.firstEventId,
                  descriptor.lastEventId, kTimestamp}})
           << '\n';
    }
    manifest.session.currentSegmentId = descriptor.id;
    previous = descriptor.id;
    // Added after the inner loop because the manifest takes a copy, which must hold the final
    // entry count and first and last ids.
    manifest.segments.push_back(descriptor);
  }
  manifest.session.currentLeaf = parent;
  // The temporary stream closes at the end of this statement, so the manifest is flushed before
  // the function returns.
  std::ofstream(root / "manifest.json", std::ios::binary)
      << history_coding::encodeDocument(platform::encode(manifest));
  return parent;
}

}  // namespace brivel::bench
