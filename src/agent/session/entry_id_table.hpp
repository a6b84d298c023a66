#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/large_block_allocator.hpp"

namespace brivel::agent {

/// A session's entry ids, each held once and numbered in the order first added, with a lookup
/// from id to number. The ids lie back to back in one text and the lookup is an open-addressing
/// table of numbers, so that tens of thousands of ids cost a few blocks rather than one or two
/// heap blocks each, to build when a session opens and to free when it closes.
class EntryIdTable {
 public:
  /// Room for `count` ids of `textLength` bytes in all, so that adding them moves nothing.
  void reserve(std::size_t count, std::size_t textLength);

  /// The number of `id`, added after the others when it is new, and whether it was new.
  std::pair<uint32_t, bool> add(std::string_view id);
  [[nodiscard]] std::optional<uint32_t> find(std::string_view id) const;
  [[nodiscard]] bool contains(std::string_view id) const { return find(id).has_value(); }

  [[nodiscard]] std::size_t size() const noexcept { return ends_.size(); }
  /// Valid until the next add.
  [[nodiscard]] std::string_view id(uint32_t number) const;

 private:
  static constexpr uint64_t kEmptySlot = UINT64_MAX;

  /// The slot of `id`, whose hash is `hash`: the one holding its number, or the empty one it
  /// would go in.
  [[nodiscard]] std::size_t slotOf(std::string_view id, uint64_t hash) const;
  /// Doubles the slots once they are half full, so that a probe stays short.
  void growSlotsFor(std::size_t count);

  std::basic_string<char, std::char_traits<char>, platform::LargeBlockAllocator<char>> text_;
  /// Where each id ends in text_; it begins where the one before it ends.
  std::vector<uint32_t, platform::LargeBlockAllocator<uint32_t>> ends_;
  /// Numbers of ids in their low half, tagged with the high half of the id's hash, kEmptySlot
  /// where none; a power of two long.
  std::vector<uint64_t, platform::LargeBlockAllocator<uint64_t>> slots_;
};

}  // namespace brivel::agent
