#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/session/agent_history_index_record.hpp"
#include "agent/session/agent_history_segment_id.hpp"

namespace brivel::agent {

/// A history's index as its store holds it in memory: what AgentHistoryIndex holds, with each
/// segment's file name and sequence and each kind kept once for the whole index rather than in
/// every record. A long history has tens of thousands of records in a few dozen segments, and
/// every fresh page its index takes costs its open more than parsing does, so a record holds
/// only its parent, its place and its time beside its id. Rows are kept in ascending id order,
/// as the index document writes them. A record that gives a segment another file name or
/// sequence than an earlier one did is filed under the earlier ones and noted (see
/// hasConflictingSegments): such an index is damaged.
class AgentHistoryIndexTable {
 public:
  /// One record without its id, which is its key.
  struct Row {
    std::optional<std::string> parentId;
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    int64_t timestamp = 0;
    /// Its place in segments().
    uint32_t segment = 0;
    /// Its place in kinds().
    uint32_t kind = 0;
  };
  /// Where the records of one segment lie.
  struct Segment {
    AgentHistorySegmentID id;
    /// The segment file's bare name in the history directory.
    std::string path;
    int64_t sequence = 0;
  };
  using Rows = std::map<std::string, Row, std::less<>>;
  using Slot = Rows::value_type;

  int64_t version = 1;

  [[nodiscard]] const Rows& rows() const noexcept { return rows_; }
  [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }
  [[nodiscard]] const Slot* find(std::string_view id) const;
  [[nodiscard]] bool contains(std::string_view id) const { return find(id) != nullptr; }
  /// Where a record of `id` goes: its own slot when held, else the slot after it.
  [[nodiscard]] Rows::const_iterator lowerBound(std::string_view id) const {
    return rows_.lower_bound(id);
  }

  /// Holds `record`, replacing the one of its id; `hint` is its id's lower bound when known.
  const Slot& insertOrAssign(const AgentHistoryIndexRecord& record);
  const Slot& insertOrAssign(Rows::const_iterator hint, const AgentHistoryIndexRecord& record);
  /// Whether a record of `id` was held.
  bool erase(std::string_view id);
  void clear();

  [[nodiscard]] const std::vector<Segment>& segments() const noexcept { return segments_; }
  [[nodiscard]] const Segment& segmentOf(const Row& row) const { return segments_[row.segment]; }
  /// Whether two records gave one segment different file names or sequences since the last
  /// clear().
  [[nodiscard]] bool hasConflictingSegments() const noexcept { return hasConflictingSegments_; }
  [[nodiscard]] const std::string& kindOf(const Row& row) const { return kinds_[row.kind]; }
  /// The whole record of a held slot, as AgentHistoryIndex would hold it.
  [[nodiscard]] AgentHistoryIndexRecord record(const Slot& slot) const;

 private:
  [[nodiscard]] uint32_t segmentFor(const AgentHistoryIndexRecord& record);
  [[nodiscard]] uint32_t kindFor(const std::string& kind);

  Rows rows_;
  std::vector<Segment> segments_;
  std::vector<std::string> kinds_;
  /// The place of each segment in segments_ under its id.
  std::unordered_map<std::string, uint32_t> segmentPlaces_;
  std::unordered_map<std::string, uint32_t> kindPlaces_;
  /// The last segment and kind looked up: records of one segment tend to come together.
  std::optional<uint32_t> lastSegment_;
  std::optional<uint32_t> lastKind_;
  bool hasConflictingSegments_ = false;
};

}  // namespace brivel::agent
