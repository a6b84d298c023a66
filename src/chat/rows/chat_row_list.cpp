/*
 * Builds a new list from an old one by sharing the whole chunks before the offset and packing the
 * remaining rows into new ones. Every chunk but the last holds exactly chunkSize rows, which lets
 * operator[] find a row by division alone.
 */
#include "chat/rows/chat_row_list.hpp"

#include <algorithm>
#include <utility>

namespace brivel::chat {

ChatRowList::ChatRowList(const std::vector<ChatRowSnapshotPtr>& rows)
    : ChatRowList(ChatRowList().replacingFrom(0, rows)) {}

ChatRowList ChatRowList::replacingFrom(std::size_t offset,
                                       const std::vector<ChatRowSnapshotPtr>& tail) const {
  offset = std::min(offset, size_);
  // With offset 130 and 10 tail rows, two chunks are shared, rows 128 and 129 are copied into
  // pending, and one new chunk of 12 brings the size to 140.
  const auto sharedChunks = offset / chunkSize;
  ChatRowList result;
  result.chunks_.reserve(sharedChunks + (offset % chunkSize + tail.size()) / chunkSize + 1);
  result.chunks_.assign(chunks_.begin(),
                        chunks_.begin() + static_cast<std::ptrdiff_t>(sharedChunks));
  result.size_ = sharedChunks * chunkSize;
  Chunk pending;
  if (offset % chunkSize != 0) {
    pending.reserve(chunkSize);
    const auto& kept = *chunks_[sharedChunks];
    pending.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(offset % chunkSize));
  }
  const auto flush = [&] {
    // Counted before the move below takes the rows out of pending.
    result.size_ += pending.size();
    result.chunks_.push_back(std::make_shared<const Chunk>(std::move(pending)));
    pending = Chunk();
  };
  for (const auto& row : tail) {
    if (pending.empty()) pending.reserve(chunkSize);
    pending.push_back(row);
    if (pending.size() == chunkSize) flush();
  }
  if (!pending.empty()) flush();
  return result;
}

std::vector<ChatRowSnapshotPtr> ChatRowList::toVector() const { return {begin(), end()}; }

}  // namespace brivel::chat
