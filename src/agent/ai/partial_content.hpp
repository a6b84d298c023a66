#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/messages/assistant_content_block.hpp"
#include "platform/index_iterator.hpp"

namespace brivel::agent {

/// The content blocks of a reply under construction, kept so that a snapshot shares them
/// instead of copying: finished blocks are shared immutable values, and the last text or
/// reasoning block grows in a GrowingText while deltas arrive. Reads like a vector of blocks;
/// writes go through push_back, replace, clear and assignment from a vector.
///
/// Reading the growing block through at() builds it once per change (the reference stays
/// valid until the next change), so providers should read it at block boundaries, not per
/// delta. Owned by one thread.
class PartialContent {
  using OpenBlock = AssistantMessageSnapshot::OpenBlock;

 public:
  PartialContent() = default;
  PartialContent(const std::vector<AssistantContentBlock>& blocks);  // NOLINT: reads like a vector

  PartialContent& operator=(const std::vector<AssistantContentBlock>& blocks);

  [[nodiscard]] std::size_t size() const noexcept { return count() ; }
  [[nodiscard]] bool empty() const noexcept { return count() == 0; }
  [[nodiscard]] const AssistantContentBlock& at(std::size_t index) const;
  [[nodiscard]] const AssistantContentBlock& operator[](std::size_t index) const {
    return at(index);
  }
  [[nodiscard]] const AssistantContentBlock& front() const { return at(0); }
  [[nodiscard]] const AssistantContentBlock& back() const { return at(count() - 1); }
  [[nodiscard]] std::vector<AssistantContentBlock> toVector() const;
  /// Whether the block at `index` is of case T (Text, Reasoning or AgentToolCallBlock), without
  /// building the growing block.
  template <class T>
  [[nodiscard]] bool holds(std::size_t index) const {
    const auto closedCount = closed_ ? closed_->size() : 0;
    if (index < closedCount) return (*closed_)[index]->getIf<T>() != nullptr;
    if (index != closedCount || !open_) return false;
    if constexpr (std::is_same_v<T, AssistantContentBlock::Text>) {
      return open_->kind == OpenBlock::Kind::text;
    } else if constexpr (std::is_same_v<T, AssistantContentBlock::Reasoning>) {
      return open_->kind == OpenBlock::Kind::reasoning;
    } else {
      return false;
    }
  }

  /// Appends a finished block; a growing block before it stops growing.
  void push_back(AssistantContentBlock block);  // NOLINT(readability-identifier-naming)
  /// Puts `block` at `index`, which must be below size().
  void replace(std::size_t index, AssistantContentBlock block);
  void clear();

  /// Adds a fragment to the last block when it is a text block (keeping its signature), or
  /// opens a new text block at the end; returns the block's position.
  std::size_t appendText(std::string_view fragment);
  /// As appendText for reasoning, keeping the last block's signature and redacted flag.
  std::size_t appendReasoning(std::string_view fragment);

  /// The blocks as a snapshot shares them: finished blocks, then the growing one.
  [[nodiscard]] std::shared_ptr<const AssistantMessageSnapshot::BlockList> sharedBlocks() const;
  [[nodiscard]] const std::optional<AssistantMessageSnapshot::OpenBlock>& openBlock() const {
    return open_;
  }

  /// Iterates over the blocks as at() gives them.
  using Iterator = platform::IndexIterator<PartialContent, AssistantContentBlock>;
  [[nodiscard]] Iterator begin() const { return Iterator(this, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(this, count()); }

  friend bool operator==(const PartialContent& left, const PartialContent& right) {
    return left.toVector() == right.toVector();
  }
  friend bool operator==(const PartialContent& left,
                         const std::vector<AssistantContentBlock>& right) {
    return left.toVector() == right;
  }

 private:

  [[nodiscard]] std::size_t count() const noexcept {
    return (closed_ ? closed_->size() : 0) + (open_ ? 1 : 0);
  }
  // The finished blocks, copied first when a snapshot shares them (pointers only).
  AssistantMessageSnapshot::BlockList& mutableClosed();
  // Ends the growing block, turning it into a finished one.
  void closeOpen();
  std::size_t appendOpen(OpenBlock::Kind kind, std::string_view fragment);

  std::shared_ptr<AssistantMessageSnapshot::BlockList> closed_;
  // Whether sharedBlocks() has handed closed_ out since it was last made: a snapshot may then
  // be reading it on another thread, and whether it still holds the list cannot be told from
  // the count without a race (a count of one read here does not order that thread's last read
  // before the next write), so the next change copies it.
  mutable bool isClosedHandedOut_ = false;
  std::optional<OpenBlock> open_;
  // The growing block as at() last built it; reset by every change.
  mutable std::optional<AssistantContentBlock> openView_;
};

}  // namespace brivel::agent
