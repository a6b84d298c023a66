#include "agent/session/agent_history_index_table.hpp"

#include <algorithm>
#include <utility>

namespace brivel::agent {

const AgentHistoryIndexTable::Slot* AgentHistoryIndexTable::find(std::string_view id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : &*found;
}

const AgentHistoryIndexTable::Slot& AgentHistoryIndexTable::insertOrAssign(
    const AgentHistoryIndexRecord& record) {
  return insertOrAssign(rows_.lower_bound(record.id), record);
}

const AgentHistoryIndexTable::Slot& AgentHistoryIndexTable::insertOrAssign(
    Rows::const_iterator hint, const AgentHistoryIndexRecord& record) {
  Row row{
      .parentId = record.parentId,
      .byteOffset = record.byteOffset,
      .byteLength = record.byteLength,
      .timestamp = record.timestamp,
      .segment = segmentFor(record),
      .kind = kindFor(record.kind),
  };
  if (hint != rows_.end() && hint->first == record.id) {
    auto slot = rows_.erase(hint, hint);  // the same slot, writable
    slot->second = std::move(row);
    return *slot;
  }
  return *rows_.emplace_hint(hint, record.id, std::move(row));
}

bool AgentHistoryIndexTable::erase(std::string_view id) {
  const auto found = rows_.find(id);
  if (found == rows_.end()) return false;
  rows_.erase(found);
  return true;
}

void AgentHistoryIndexTable::clear() {
  rows_.clear();
  segments_.clear();
  kinds_.clear();
  segmentPlaces_.clear();
  kindPlaces_.clear();
  lastSegment_.reset();
  lastKind_.reset();
  hasConflictingSegments_ = false;
}

AgentHistoryIndexRecord AgentHistoryIndexTable::record(const Slot& slot) const {
  const auto& [id, row] = slot;
  const auto& segment = segmentOf(row);
  return AgentHistoryIndexRecord{
      .id = id,
      .parentId = row.parentId,
      .segmentId = segment.id,
      .segmentPath = segment.path,
      .byteOffset = row.byteOffset,
      .byteLength = row.byteLength,
      .kind = kindOf(row),
      .timestamp = row.timestamp,
      .sequence = segment.sequence,
  };
}

uint32_t AgentHistoryIndexTable::segmentFor(const AgentHistoryIndexRecord& record) {
  const auto& id = record.segmentId.rawValue;
  std::optional<uint32_t> place;
  if (lastSegment_ && segments_[*lastSegment_].id.rawValue == id) {
    place = lastSegment_;
  } else if (const auto found = segmentPlaces_.find(id); found != segmentPlaces_.end()) {
    place = found->second;
  }
  if (!place) {
    place = static_cast<uint32_t>(segments_.size());
    segments_.push_back(Segment{record.segmentId, record.segmentPath, record.sequence});
    segmentPlaces_.emplace(id, *place);
  } else if (const auto& segment = segments_[*place];
             segment.path != record.segmentPath || segment.sequence != record.sequence) {
    hasConflictingSegments_ = true;
  }
  lastSegment_ = place;
  return *place;
}

uint32_t AgentHistoryIndexTable::kindFor(const std::string& kind) {
  // Nearly every record has the kind of the one before.
  if (lastKind_ && kinds_[*lastKind_] == kind) return *lastKind_;
  const auto [slot, isNew] = kindPlaces_.try_emplace(kind, static_cast<uint32_t>(kinds_.size()));
  if (isNew) kinds_.push_back(kind);
  lastKind_ = slot->second;
  return slot->second;
}

}  // namespace brivel::agent
