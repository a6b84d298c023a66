/*
 * Keeps event ids in two hash sets chosen by spelling: text that parses as a lowercase hyphenated
 * UUID goes in as two 64-bit halves, anything else as the whole id. Insertion and lookup run the
 * same parse, so an id is sought only where it would have been put. No id is in both sets, so
 * their sizes can be added.
 */
#include "chat/model/event_id_set.hpp"

namespace brivel::chat {
namespace {

constexpr std::size_t kUuidLength = 36;

constexpr bool isHyphenAt(std::size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

std::optional<std::uint64_t> lowercaseHexDigit(char character) {
  if (character >= '0' && character <= '9') return static_cast<std::uint64_t>(character - '0');
  if (character >= 'a' && character <= 'f') return static_cast<std::uint64_t>(character - 'a' + 10);
  return std::nullopt;
}

}  // namespace

// Only the one spelling maps to bytes, so the bytes stand for exactly one text.
std::optional<EventIDSet::Uuid> EventIDSet::parseUuid(std::string_view text) {
  if (text.size() != kUuidLength) return std::nullopt;
  Uuid uuid;
  int digits = 0;
  for (std::size_t index = 0; index < kUuidLength; ++index) {
    if (isHyphenAt(index)) {
      if (text[index] != '-') return std::nullopt;
      continue;
    }
    const auto digit = lowercaseHexDigit(text[index]);
    if (!digit) return std::nullopt;
    // Hyphens are not counted: 16 digits precede the one at index 18, so the digit at index 19 is
    // the first to go into the low half.
    auto& half = digits < 16 ? uuid.high : uuid.low;
    half = (half << 4) | *digit;
    ++digits;
  }
  return uuid;
}

std::size_t EventIDSet::UuidHash::operator()(const Uuid& uuid) const noexcept {
  // Random bits already; the mix keeps ids that differ in one half apart.
  return static_cast<std::size_t>(uuid.high ^ (uuid.low * 0x9E3779B97F4A7C15ULL));
}

bool EventIDSet::insert(const agent::AgentEventID& id) {
  if (const auto uuid = parseUuid(id.rawValue)) return uuids_.insert(*uuid).second;
  return others_.insert(id).second;
}

bool EventIDSet::contains(const agent::AgentEventID& id) const {
  if (const auto uuid = parseUuid(id.rawValue)) return uuids_.contains(*uuid);
  return others_.contains(id);
}

void EventIDSet::insertAll(const EventIDSet& other) {
  // Both sides were split by the same parse, so like merges with like without parsing again.
  uuids_.insert(other.uuids_.begin(), other.uuids_.end());
  others_.insert(other.others_.begin(), other.others_.end());
}

void EventIDSet::clear() {
  uuids_.clear();
  others_.clear();
}

}  // namespace brivel::chat
