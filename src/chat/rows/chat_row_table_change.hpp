#pragma once

#include <variant>
#include <vector>

namespace brivel::chat {

/// How a change set changed the structure of the row list: not at all, a full reload, or the
/// rows removed (ascending positions in the list before) and inserted (ascending positions in
/// the list after). An incremental change with no positions is a value of its own, unequal to
/// none.
struct ChatRowTableChange {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Full {
    bool operator==(const Full&) const = default;
  };
  struct Incremental {
    std::vector<int> removed;
    std::vector<int> inserted;
    bool operator==(const Incremental&) const = default;
  };

  std::variant<None, Full, Incremental> value;

  static ChatRowTableChange none() { return {None{}}; }
  static ChatRowTableChange full() { return {Full{}}; }
  static ChatRowTableChange incremental(std::vector<int> removed, std::vector<int> inserted) {
    return {Incremental{std::move(removed), std::move(inserted)}};
  }
  bool operator==(const ChatRowTableChange&) const = default;
};

}  // namespace brivel::chat
