#include "agent/session/entry_id_table.hpp"

#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

namespace brivel::agent {
namespace {

// Places and numbers are 32-bit to keep the table small; a session whose ids alone pass 4 GB
// cannot be held in memory anyway.
uint32_t placeIn(std::size_t place) {
  if (place >= std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("a session's entry ids are too long");
  }
  return static_cast<uint32_t>(place);
}

uint64_t idHash(std::string_view id) { return std::hash<std::string_view>{}(id); }

// A slot holding `number`, tagged with the high half of its id's hash.
uint64_t slotEntry(uint64_t hash, uint32_t number) {
  return (hash & 0xffff'ffff'0000'0000ULL) | number;
}

uint32_t numberIn(uint64_t entry) { return static_cast<uint32_t>(entry); }

// At least twice `count` and never fewer than a handful.
std::size_t slotCountFor(std::size_t count) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * count));
}

}  // namespace

void EntryIdTable::reserve(std::size_t count, std::size_t textLength) {
  text_.reserve(textLength);
  ends_.reserve(count);
  growSlotsFor(count);
}

std::pair<uint32_t, bool> EntryIdTable::add(std::string_view id) {
  growSlotsFor(size() + 1);
  const auto hash = idHash(id);
  const auto slot = slotOf(id, hash);
  if (slots_[slot] != kEmptySlot) return {numberIn(slots_[slot]), false};
  const auto number = placeIn(size());
  // The end goes in first and comes out again if the text cannot grow, so that a failed add
  // leaves every id as it was.
  ends_.push_back(placeIn(text_.size() + id.size()));
  try {
    text_.append(id);
  } catch (...) {
    ends_.pop_back();
    throw;
  }
  slots_[slot] = slotEntry(hash, number);
  return {number, true};
}

std::optional<uint32_t> EntryIdTable::find(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const auto entry = slots_[slotOf(id, idHash(id))];
  if (entry == kEmptySlot) return std::nullopt;
  return numberIn(entry);
}

std::string_view EntryIdTable::id(uint32_t number) const {
  const auto begin = number == 0 ? 0 : ends_[number - 1];
  return std::string_view(text_).substr(begin, ends_[number] - begin);
}

std::size_t EntryIdTable::slotOf(std::string_view id, uint64_t hash) const {
  const auto mask = slots_.size() - 1;
  const auto tag = slotEntry(hash, 0);
  for (auto slot = hash & mask;; slot = (slot + 1) & mask) {
    const auto entry = slots_[slot];
    if (entry == kEmptySlot) return slot;
    // An id is read only where the tags agree: each one read is a cache miss or two.
    if ((entry & 0xffff'ffff'0000'0000ULL) == tag && this->id(numberIn(entry)) == id) return slot;
  }
}

void EntryIdTable::growSlotsFor(std::size_t count) {
  if (2 * count <= slots_.size()) return;
  slots_.assign(slotCountFor(count), kEmptySlot);
  const auto mask = slots_.size() - 1;
  for (uint32_t number = 0; number < size(); ++number) {
    const auto hash = idHash(id(number));
    auto slot = hash & mask;
    while (slots_[slot] != kEmptySlot) slot = (slot + 1) & mask;
    slots_[slot] = slotEntry(hash, number);
  }
}

}  // namespace brivel::agent
