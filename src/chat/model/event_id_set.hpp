#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "agent/io/agent_event_id.hpp"

namespace brivel::chat {

/// A set of event ids, kept small: the reducer remembers every durable entry it folded, thousands
/// for each open transcript. An id written as the event log writes them, a UUID in lowercase
/// hexadecimal with its four hyphens, is kept as its 16 bytes instead of a 36-byte text with a
/// node around it (no other text is canonically equivalent to it); any other id, an uppercase
/// UUID included, is kept as it is and compared as ids compare.
class EventIDSet {
 public:
  /// True when `id` was not in the set yet.
  bool insert(const agent::AgentEventID& id);
  [[nodiscard]] bool contains(const agent::AgentEventID& id) const;
  void insertAll(const EventIDSet& other);
  [[nodiscard]] std::size_t size() const noexcept { return uuids_.size() + others_.size(); }
  void clear();

 private:
  struct Uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Uuid&) const = default;
  };
  struct UuidHash {
    [[nodiscard]] std::size_t operator()(const Uuid& uuid) const noexcept;
  };

  /// The bytes of a lowercase UUID text; nothing for any other text.
  [[nodiscard]] static std::optional<Uuid> parseUuid(std::string_view text);

  std::unordered_set<Uuid, UuidHash> uuids_;
  // As ids compare: texts canonically equivalent are one id.
  std::unordered_set<agent::AgentEventID> others_;
};

}  // namespace brivel::chat
