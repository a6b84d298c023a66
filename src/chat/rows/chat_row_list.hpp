#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "chat/rows/chat_row_snapshot.hpp"
#include "platform/index_iterator.hpp"

namespace brivel::chat {

/// The row snapshots of one step, top of the transcript first, kept in fixed-size chunks that
/// successive lists share. A step that changes rows only from some position on copies the chunk
/// holding that position and makes new ones after it, so building, carrying and releasing a list
/// costs a reference per chunk before the change, not one per row. Immutable once made.
class ChatRowList {
 public:
  static constexpr std::size_t chunkSize = 64;

  using Iterator = platform::IndexIterator<ChatRowList, ChatRowSnapshotPtr>;

  ChatRowList() = default;
  // Implicit: a plain list of snapshots is a row list with nothing shared yet.
  ChatRowList(const std::vector<ChatRowSnapshotPtr>& rows);  // NOLINT(google-explicit-constructor)

  /// The first `offset` rows of this list (at most its size) followed by `tail`; the whole
  /// chunks before `offset` are shared with this list.
  [[nodiscard]] ChatRowList replacingFrom(std::size_t offset,
                                          const std::vector<ChatRowSnapshotPtr>& tail) const;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const ChatRowSnapshotPtr& operator[](std::size_t index) const {
    return (*chunks_[index / chunkSize])[index % chunkSize];
  }
  [[nodiscard]] Iterator begin() const { return {this, 0}; }
  [[nodiscard]] Iterator end() const { return {this, size_}; }
  [[nodiscard]] std::vector<ChatRowSnapshotPtr> toVector() const;

 private:
  using Chunk = std::vector<ChatRowSnapshotPtr>;

  std::vector<std::shared_ptr<const Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace brivel::chat
