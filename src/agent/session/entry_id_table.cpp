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
  const auto slot = slotOf(id);
  if (slots_[slot] != kEmptySlot) return {slots_[slot], false};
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
  slots_[slot] = number;
  return {number, true};
}

std::optional<uint32_t> EntryIdTable::find(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const auto number = slots_[slotOf(id)];
  if (number == kEmptySlot) return std::nullopt;
  return number;
}

std::string_view EntryIdTable::id(uint32_t number) const {
  const auto begin = number == 0 ? 0 : ends_[number - 1];
  return std::string_view(text_).substr(begin, ends_[number] - begin);
}

std::size_t EntryIdTable::slotOf(std::string_view id) const {
  const auto mask = slots_.size() - 1;
  auto slot = std::hash<std::string_view>{}(id)&mask;
  while (slots_[slot] != kEmptySlot && this->id(slots_[slot]) != id) slot = (slot + 1) & mask;
  return slot;
}

void EntryIdTable::growSlotsFor(std::size_t count) {
  if (2 * count <= slots_.size()) return;
  slots_.assign(slotCountFor(count), kEmptySlot);
  const auto mask = slots_.size() - 1;
  for (uint32_t number = 0; number < size(); ++number) {
    auto slot = std::hash<std::string_view>{}(id(number)) & mask;
    while (slots_[slot] != kEmptySlot) slot = (slot + 1) & mask;
    slots_[slot] = number;
  }
}

}  // namespace brivel::agent
