#include "agent/session/agent_history_index_table.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/parallel_for.hpp"

namespace brivel::agent {
namespace {

// How far ahead a walk of the rows out of their order asks for the row it will read.
constexpr std::size_t kRowsAhead = 16;
// From about ten segments' worth of rows on, the stored order is sorted on a few threads.
constexpr std::size_t kRowsSortedOnThreads = 10'000;
constexpr std::size_t kSortThreads = 4;

uint64_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

uint64_t placeEntry(uint64_t hash, std::size_t row) {
  return (hash & 0xffff'ffff'0000'0000ULL) | static_cast<uint32_t>(row);
}

uint32_t rowOf(uint64_t entry) { return static_cast<uint32_t>(entry); }

uint32_t narrowed(std::size_t value) {
  if (value >= UINT32_MAX) throw std::length_error("A history index past 4 GB of ids.");
  return static_cast<uint32_t>(value);
}

}  // namespace

const AgentHistoryIndexTable::Row* AgentHistoryIndexTable::find(std::string_view id) const {
  if (places_.empty()) return nullptr;
  const auto entry = places_[placeOf(id, hashOf(id))];
  return entry == kFree ? nullptr : &rows_[rowOf(entry)];
}

std::size_t AgentHistoryIndexTable::placeOf(std::string_view id, uint64_t hash) const {
  const auto mask = places_.size() - 1;
  const auto tag = placeEntry(hash, 0);
  for (auto place = hash & mask;; place = (place + 1) & mask) {
    const auto entry = places_[place];
    if (entry == kFree) return place;
    if ((entry & 0xffff'ffff'0000'0000ULL) == tag && idOf(rows_[rowOf(entry)]) == id) {
      return place;
    }
  }
}

void AgentHistoryIndexTable::growPlaces(std::size_t rowCount) {
  // Filled to at most 70%: linear probe runs stay short, and at 50,000 rows the places take
  // 1 MB of fresh memory rather than 2.
  std::size_t size = 16;
  while (size * 7 < rowCount * 10) size *= 2;
  if (size <= places_.size()) return;
  places_.assign(size, kFree);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const auto hash = hashOf(idOf(rows_[row]));
    places_[placeOf(idOf(rows_[row]), hash)] = placeEntry(hash, row);
  }
}

void AgentHistoryIndexTable::reserve(std::size_t rowCount, std::size_t textLength) {
  rows_.reserve(rowCount);
  text_.reserve(textLength);
  growPlaces(rowCount);
}

uint32_t AgentHistoryIndexTable::store(std::string_view value) {
  const auto start = narrowed(text_.size());
  (void)narrowed(text_.size() + value.size());
  text_ += value;
  return start;
}

const AgentHistoryIndexTable::Row& AgentHistoryIndexTable::insertOrAssign(
    const AgentHistoryIndexRecord& record) {
  growPlaces(rows_.size() + 1);
  const auto hash = hashOf(record.id);
  const auto place = placeOf(record.id, hash);
  const bool isHeld = places_[place] != kFree;
  Row row{
      .byteOffset = record.byteOffset,
      .byteLength = record.byteLength,
      .timestamp = record.timestamp,
      .segment = segmentFor(record.segmentId, record.segmentPath, record.sequence),
      .kind = kindFor(record.kind),
      .hasParent = record.parentId.has_value(),
  };
  if (isHeld) {
    const auto& held = rows_[rowOf(places_[place])];
    row.idStart = held.idStart;
    row.idLength = held.idLength;
    // A replaced record nearly always keeps its parent, whose text is then kept too.
    if (record.parentId && parentOf(held) == std::string_view(*record.parentId)) {
      row.parentStart = held.parentStart;
      row.parentLength = held.parentLength;
    }
  } else {
    row.idStart = store(record.id);
    row.idLength = narrowed(record.id.size());
  }
  if (record.parentId && row.parentLength == 0 && !record.parentId->empty()) {
    row.parentStart = store(*record.parentId);
    row.parentLength = narrowed(record.parentId->size());
  }
  if (isHeld) {
    storedOrder_.reset();
    return rows_[rowOf(places_[place])] = row;
  }
  // A row appended after the last in stored order, as each new entry's is, keeps the order.
  const bool keepsOrder = storedOrder_ && (storedOrder_->empty() ||
                                           !isStoredBefore(row, rows_[storedOrder_->back()]));
  if (keepsOrder && storedOrder_->size() == storedOrder_->capacity()) {
    storedOrder_->reserve(2 * storedOrder_->size() + 16);
  }
  // Filed only once the row is held, so that a failed insert leaves no place naming it.
  const auto entry = placeEntry(hash, narrowed(rows_.size()));
  rows_.push_back(row);
  places_[place] = entry;
  if (keepsOrder) {
    storedOrder_->push_back(static_cast<uint32_t>(rows_.size() - 1));
  } else {
    storedOrder_.reset();
  }
  return rows_.back();
}

void AgentHistoryIndexTable::insertOrAssignAll(const AgentHistoryIndexTable& other) {
  if (&other == this) return;
  hasConflictingSegments_ = hasConflictingSegments_ || other.hasConflictingSegments_;
  if (other.rows_.empty()) return;
  std::vector<uint32_t> segmentPlaces;
  segmentPlaces.reserve(other.segments_.size());
  for (const auto& segment : other.segments_) {
    segmentPlaces.push_back(segmentFor(segment.id, segment.path, segment.sequence));
  }
  std::vector<uint32_t> kindPlaces;
  kindPlaces.reserve(other.kinds_.size());
  for (const auto& kind : other.kinds_) kindPlaces.push_back(kindFor(kind));
  growPlaces(rows_.size() + other.rows_.size());
  rows_.reserve(rows_.size() + other.rows_.size());
  // The other table's text is taken whole, so that its rows' ranges only move by where it
  // starts; a record that replaces one of this table's leaves its copy of the id unused.
  const auto textStart = store(other.text_);
  // The places are megabytes, probed all over: each row's hash is taken kRowsAhead rows
  // ahead, kept in a ring, so that its first place is asked of memory before the probe.
  std::array<uint64_t, kRowsAhead> hashesAhead{};
  const auto count = other.rows_.size();
  const auto hashAhead = [&](std::size_t number) {
    const auto hash = hashOf(other.idOf(other.rows_[number]));
    hashesAhead[number % kRowsAhead] = hash;
    __builtin_prefetch(&places_[hash & (places_.size() - 1)]);
  };
  for (std::size_t number = 0; number < std::min(count, kRowsAhead); ++number) hashAhead(number);
  for (std::size_t number = 0; number < count; ++number) {
    const auto& otherRow = other.rows_[number];
    const auto id = other.idOf(otherRow);
    const auto hash = hashesAhead[number % kRowsAhead];
    if (number + kRowsAhead < count) hashAhead(number + kRowsAhead);
    const auto place = placeOf(id, hash);
    if (places_[place] != kFree) {
      (void)insertOrAssign(other.record(otherRow));
      continue;
    }
    auto row = otherRow;
    row.idStart += textStart;
    if (row.parentLength != 0) row.parentStart += textStart;
    row.segment = segmentPlaces[otherRow.segment];
    row.kind = kindPlaces[otherRow.kind];
    rows_.push_back(row);
    places_[place] = placeEntry(hash, rows_.size() - 1);
  }
  storedOrder_.reset();
}

bool AgentHistoryIndexTable::erase(std::string_view id) {
  if (places_.empty()) return false;
  auto place = placeOf(id, hashOf(id));
  if (places_[place] == kFree) return false;
  storedOrder_.reset();
  const auto row = rowOf(places_[place]);
  // Backward-shift deletion: later rows of the probe run move up into the freed place when
  // their own hash place does not lie between it and where they are, so no probe is cut short.
  const auto mask = places_.size() - 1;
  places_[place] = kFree;
  for (auto next = (place + 1) & mask; places_[next] != kFree; next = (next + 1) & mask) {
    const auto home = hashOf(idOf(rows_[rowOf(places_[next])])) & mask;
    const bool staysPut =
        place <= next ? (place < home && home <= next) : (place < home || home <= next);
    if (staysPut) continue;
    places_[place] = places_[next];
    places_[next] = kFree;
    place = next;
  }
  // The last row fills the gap, so rows stay one dense vector.
  const auto last = narrowed(rows_.size() - 1);
  if (row != last) {
    const auto lastId = idOf(rows_[last]);
    const auto hash = hashOf(lastId);
    places_[placeOf(lastId, hash)] = placeEntry(hash, row);
    rows_[row] = rows_[last];
  }
  rows_.pop_back();
  return true;
}

void AgentHistoryIndexTable::clear() {
  rows_ = {};
  text_ = {};
  places_ = {};
  segments_.clear();
  kinds_.clear();
  segmentPlaces_.clear();
  kindPlaces_.clear();
  lastSegment_.reset();
  lastKind_.reset();
  hasConflictingSegments_ = false;
  storedOrder_.reset();
}

bool AgentHistoryIndexTable::isStoredBefore(const Row& left, const Row& right) const {
  return std::tuple(segments_[left.segment].sequence, left.byteOffset, left.byteLength) <
         std::tuple(segments_[right.segment].sequence, right.byteOffset, right.byteLength);
}

std::vector<const AgentHistoryIndexTable::Row*> AgentHistoryIndexTable::rowsInIdOrder() const {
  std::vector<const Row*> ordered;
  ordered.reserve(rows_.size());
  for (const auto& row : rows_) ordered.push_back(&row);
  std::sort(ordered.begin(), ordered.end(),
            [this](const Row* left, const Row* right) { return idOf(*left) < idOf(*right); });
  return ordered;
}

std::vector<const AgentHistoryIndexTable::Row*> AgentHistoryIndexTable::rowsInStoredOrder() {
  const auto& numbers = storedOrder();
  std::vector<const Row*> ordered;
  ordered.reserve(numbers.size());
  for (const auto number : numbers) ordered.push_back(&rows_[number]);
  return ordered;
}

const std::vector<uint32_t>& AgentHistoryIndexTable::storedOrder() {
  if (storedOrder_) return *storedOrder_;
  // A table filled from the index document is in id order, which has nothing to do with the
  // stored order, and a sort of the whole table by its keys took a vector of keys as large as
  // the rows and most of a long history's open. Rows are counted into runs, one per sequence,
  // and each run, about a segment's worth, is sorted on its own through a small buffer of keys
  // kept in cache; the rows are read twice, in their own order.
  std::vector<uint32_t> bySequence(segments_.size());
  std::iota(bySequence.begin(), bySequence.end(), 0U);
  std::sort(bySequence.begin(), bySequence.end(), [this](uint32_t left, uint32_t right) {
    return segments_[left].sequence < segments_[right].sequence;
  });
  // Segments of one sequence (a damaged index) share a run, so that their rows interleave by
  // offset as a sort by (sequence, offset) would have them.
  std::vector<uint32_t> runOf(segments_.size());
  std::size_t runCount = 0;
  for (std::size_t place = 0; place < bySequence.size(); ++place) {
    if (place > 0 && segments_[bySequence[place]].sequence !=
                         segments_[bySequence[place - 1]].sequence) {
      ++runCount;
    }
    runOf[bySequence[place]] = static_cast<uint32_t>(runCount);
  }
  if (!bySequence.empty()) ++runCount;
  std::vector<std::size_t> runStarts(runCount + 1, 0);
  for (const auto& row : rows_) ++runStarts[runOf[row.segment] + 1];
  std::partial_sum(runStarts.begin(), runStarts.end(), runStarts.begin());
  std::vector<uint32_t> ordered(rows_.size());
  {
    auto next = runStarts;
    for (std::size_t number = 0; number < rows_.size(); ++number) {
      ordered[next[runOf[rows_[number].segment]]++] = static_cast<uint32_t>(number);
    }
  }
  struct Keyed {
    uint64_t byteOffset;
    uint64_t byteLength;
    uint32_t number;
  };
  // Runs are sorted apart, so a long history's take a few threads at once.
  const auto threads = rows_.size() >= kRowsSortedOnThreads ? kSortThreads : 1;
  platform::parallelFor(runCount, threads, [&](std::size_t each) {
    const auto begin = ordered.begin() + static_cast<std::ptrdiff_t>(runStarts[each]);
    const auto end = ordered.begin() + static_cast<std::ptrdiff_t>(runStarts[each + 1]);
    std::vector<Keyed> run;
    run.reserve(static_cast<std::size_t>(end - begin));
    for (auto place = begin; place != end; ++place) {
      // A run's rows lie all over the table: each is asked of memory ahead.
      if (end - place > static_cast<std::ptrdiff_t>(kRowsAhead)) {
        __builtin_prefetch(&rows_[place[static_cast<std::ptrdiff_t>(kRowsAhead)]]);
      }
      run.push_back(Keyed{rows_[*place].byteOffset, rows_[*place].byteLength, *place});
    }
    // The length too, so that the overlap check of records at one offset sees the shorter
    // first, and each outcome hangs on the records alone.
    std::sort(run.begin(), run.end(), [](const Keyed& left, const Keyed& right) {
      return std::pair(left.byteOffset, left.byteLength) <
             std::pair(right.byteOffset, right.byteLength);
    });
    auto place = begin;
    for (const auto& keyed : run) *place++ = keyed.number;
  });
  return storedOrder_.emplace(std::move(ordered));
}

AgentHistoryIndexRecord AgentHistoryIndexTable::record(const Row& row) const {
  const auto& segment = segmentOf(row);
  const auto parent = parentOf(row);
  return AgentHistoryIndexRecord{
      .id = std::string(idOf(row)),
      .parentId = parent ? std::optional<std::string>(*parent) : std::nullopt,
      .segmentId = segment.id,
      .segmentPath = segment.path,
      .byteOffset = row.byteOffset,
      .byteLength = row.byteLength,
      .kind = kindOf(row),
      .timestamp = row.timestamp,
      .sequence = segment.sequence,
  };
}

std::optional<uint32_t> AgentHistoryIndexTable::segmentPlace(
    const AgentHistorySegmentID& id) const {
  const auto found = segmentPlaces_.find(id.rawValue);
  if (found == segmentPlaces_.end()) return std::nullopt;
  return found->second;
}

uint32_t AgentHistoryIndexTable::segmentFor(const AgentHistorySegmentID& id,
                                            const std::string& path, int64_t sequence) {
  std::optional<uint32_t> place;
  if (lastSegment_ && segments_[*lastSegment_].id == id) {
    place = lastSegment_;
  } else if (const auto found = segmentPlaces_.find(id.rawValue); found != segmentPlaces_.end()) {
    place = found->second;
  }
  if (!place) {
    place = static_cast<uint32_t>(segments_.size());
    segments_.push_back(Segment{id, path, sequence});
    segmentPlaces_.emplace(id.rawValue, *place);
  } else if (const auto& segment = segments_[*place];
             segment.path != path || segment.sequence != sequence) {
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
