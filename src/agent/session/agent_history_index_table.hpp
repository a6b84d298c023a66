#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/session/agent_history_index_record.hpp"
#include "agent/session/agent_history_segment_id.hpp"
#include "platform/large_block_allocator.hpp"

namespace brivel::agent {

/// A history's index as its store holds it in memory: what AgentHistoryIndex holds, with each
/// segment's file name and sequence and each kind kept once for the whole index rather than in
/// every record. A long history has tens of thousands of records in a few dozen segments, and
/// every fresh page or heap block its index takes costs its open (and its close, which frees
/// them) more than parsing does. So the table is flat: one vector of fixed-size rows, one text
/// that holds every id and parent id, and an open-addressed table of row places by id; it is
/// built and freed in a handful of allocations at any length. Rows are in no particular order:
/// rowsInIdOrder() and rowsInStoredOrder() sort them for the few readers that need an order. A
/// record that gives a segment another file name or sequence than an earlier one did is filed
/// under the earlier ones and noted (see hasConflictingSegments): such an index is damaged.
class AgentHistoryIndexTable {
 public:
  /// One record, its id and parent id as ranges of the table's text.
  struct Row {
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    int64_t timestamp = 0;
    uint32_t idStart = 0;
    uint32_t idLength = 0;
    uint32_t parentStart = 0;
    uint32_t parentLength = 0;
    /// Its place in segments().
    uint32_t segment = 0;
    /// Its place in kinds().
    uint32_t kind = 0;
    bool hasParent = false;
  };
  /// Where the records of one segment lie.
  struct Segment {
    AgentHistorySegmentID id;
    /// The segment file's bare name in the history directory.
    std::string path;
    int64_t sequence = 0;
  };

  int64_t version = 1;

  /// Every row, in no particular order. Valid until the table next changes.
  [[nodiscard]] std::span<const Row> rows() const noexcept { return rows_; }
  [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }
  /// Valid until the table next changes.
  [[nodiscard]] const Row* find(std::string_view id) const;
  [[nodiscard]] bool contains(std::string_view id) const { return find(id) != nullptr; }
  /// Views of the table's text, valid until the table next changes.
  [[nodiscard]] std::string_view idOf(const Row& row) const {
    return std::string_view(text_).substr(row.idStart, row.idLength);
  }
  [[nodiscard]] std::optional<std::string_view> parentOf(const Row& row) const {
    if (!row.hasParent) return std::nullopt;
    return std::string_view(text_).substr(row.parentStart, row.parentLength);
  }
  /// The rows in ascending id order, as the index document lists them.
  [[nodiscard]] std::vector<const Row*> rowsInIdOrder() const;
  /// The rows in the order their lines were stored: by segment sequence, then by offset (and
  /// of rows at one offset, which only a damaged index holds, the shorter first).
  [[nodiscard]] std::vector<const Row*> rowsInStoredOrder();
  /// The places in rows() in that order; kept until the table next changes, so that an open's
  /// check of the index and the manager's outlines sort once, and kept through appends in
  /// stored order.
  [[nodiscard]] const std::vector<uint32_t>& storedOrder();

  /// Room for `rowCount` rows whose ids and parent ids come to `textLength` bytes, so that
  /// filling the table from a document of known size grows nothing.
  void reserve(std::size_t rowCount, std::size_t textLength);
  /// Holds `record`, replacing the one of its id.
  const Row& insertOrAssign(const AgentHistoryIndexRecord& record);
  /// Holds every record of `other`, replacing those of its ids: a table filled apart (on
  /// another thread, say) joins this one without its records being made again one by one.
  void insertOrAssignAll(const AgentHistoryIndexTable& other);
  /// Whether a record of `id` was held.
  bool erase(std::string_view id);
  void clear();

  [[nodiscard]] const std::vector<Segment>& segments() const noexcept { return segments_; }
  [[nodiscard]] const Segment& segmentOf(const Row& row) const { return segments_[row.segment]; }
  /// The place in segments() of the segment `id`, which rows hold as Row::segment.
  [[nodiscard]] std::optional<uint32_t> segmentPlace(const AgentHistorySegmentID& id) const;
  /// Whether two records gave one segment different file names or sequences since the last
  /// clear().
  [[nodiscard]] bool hasConflictingSegments() const noexcept { return hasConflictingSegments_; }
  [[nodiscard]] const std::string& kindOf(const Row& row) const { return kinds_[row.kind]; }
  /// The whole record of a held row, as AgentHistoryIndex would hold it.
  [[nodiscard]] AgentHistoryIndexRecord record(const Row& row) const;

 private:
  /// No row: a free place in places_.
  static constexpr uint64_t kFree = UINT64_MAX;

  [[nodiscard]] uint32_t segmentFor(const AgentHistorySegmentID& id, const std::string& path,
                                    int64_t sequence);
  [[nodiscard]] uint32_t kindFor(const std::string& kind);
  /// Appends `value` to text_ and gives where it starts.
  [[nodiscard]] uint32_t store(std::string_view value);
  /// The place in places_ that holds the row of `id`, whose hash is `hash`, or the free place
  /// where it would go.
  [[nodiscard]] std::size_t placeOf(std::string_view id, uint64_t hash) const;
  /// Whether `left` comes before `right` in stored order.
  [[nodiscard]] bool isStoredBefore(const Row& left, const Row& right) const;
  /// Makes places_ hold at least twice `rowCount` places and files every row again.
  void growPlaces(std::size_t rowCount);

  std::vector<Row, platform::LargeBlockAllocator<Row>> rows_;
  /// Every id and parent id, one after another; rows that go leave theirs until clear().
  std::basic_string<char, std::char_traits<char>, platform::LargeBlockAllocator<char>> text_;
  /// Linear probing by the id's hash: each place holds a row's place in rows_ in its low half
  /// and the high half of the id's hash in its high half, or kFree. A probe compares ids only
  /// where the hashes agree: each id compared is a cache miss or two in a table of megabytes.
  /// Its size is a power of two, at least 10/7 of the rows.
  std::vector<uint64_t, platform::LargeBlockAllocator<uint64_t>> places_;
  std::vector<Segment> segments_;
  std::vector<std::string> kinds_;
  /// The place of each segment in segments_ under its id.
  std::unordered_map<std::string, uint32_t> segmentPlaces_;
  std::unordered_map<std::string, uint32_t> kindPlaces_;
  /// The last segment and kind looked up: records of one segment tend to come together.
  std::optional<uint32_t> lastSegment_;
  std::optional<uint32_t> lastKind_;
  bool hasConflictingSegments_ = false;
  /// storedOrder() since the table last changed other than by an append in stored order.
  std::optional<std::vector<uint32_t>> storedOrder_;
};

}  // namespace brivel::agent
