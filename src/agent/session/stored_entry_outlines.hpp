#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/large_block_allocator.hpp"

namespace brivel::agent {

/// What a history store knows of its stored entries without reading their lines: each one's
/// id, parent and kind's "type" text, in the order of storing. The session manager takes these
/// for every entry when a session opens, so they sit in one flat table: the ids and parents
/// back to back in one text, and each kind once, rather than three strings an entry, which at
/// tens of thousands of entries were that many fresh allocations on every open.
class StoredEntryOutlines {
 public:
  void reserve(std::size_t count, std::size_t textLength);
  /// Adds the next entry's outline.
  void add(std::string_view id, std::optional<std::string_view> parentId,
           std::string_view kind);

  [[nodiscard]] std::size_t size() const noexcept { return rows_.size(); }
  [[nodiscard]] std::string_view id(std::size_t place) const;
  [[nodiscard]] std::optional<std::string_view> parentId(std::size_t place) const;
  [[nodiscard]] std::string_view kind(std::size_t place) const { return kinds_[rows_[place].kind]; }

 private:
  /// An absent parent's length, which no parent held in text_ can have.
  static constexpr uint32_t kNoParent = UINT32_MAX;

  /// Where one entry's texts lie in text_: its id, and its parent's just after it. Four
  /// numbers, so that the rows of a long history take as few fresh pages as they can.
  struct Row {
    uint32_t idBegin = 0;
    uint32_t idLength = 0;
    uint32_t parentLength = kNoParent;
    uint32_t kind = 0;
  };

  std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>> text_;
  std::vector<Row, LargeBlockAllocator<Row>> rows_;
  std::vector<std::string> kinds_;
};

}  // namespace brivel::agent
