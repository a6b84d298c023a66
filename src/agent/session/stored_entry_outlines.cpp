#include "agent/session/stored_entry_outlines.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace brivel::agent {
namespace {

// Places in the text are 32-bit to keep a row small; a history whose ids alone pass 4 GB
// cannot be held in memory anyway.
uint32_t placeIn(std::size_t place) {
  if (place > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("stored entry outlines are too long");
  }
  return static_cast<uint32_t>(place);
}

}  // namespace

void StoredEntryOutlines::reserve(std::size_t count, std::size_t textLength) {
  rows_.reserve(count);
  text_.reserve(textLength);
}

void StoredEntryOutlines::add(std::string_view id, std::optional<std::string_view> parentId,
                              std::string_view kind) {
  Row row;
  row.idBegin = placeIn(text_.size());
  row.idLength = placeIn(id.size());
  if (parentId) {
    row.parentLength = placeIn(parentId->size());
    if (row.parentLength == kNoParent) {
      throw std::length_error("stored entry outlines are too long");
    }
  }
  placeIn(text_.size() + id.size() + (parentId ? parentId->size() : 0));
  // A history has a handful of kinds.
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  row.kind = placeIn(static_cast<std::size_t>(found - kinds_.begin()));
  if (found == kinds_.end()) kinds_.emplace_back(kind);
  text_.append(id);
  if (parentId) text_.append(*parentId);
  rows_.push_back(row);
}

std::string_view StoredEntryOutlines::id(std::size_t place) const {
  const auto& row = rows_[place];
  return std::string_view(text_).substr(row.idBegin, row.idLength);
}

std::optional<std::string_view> StoredEntryOutlines::parentId(std::size_t place) const {
  const auto& row = rows_[place];
  if (row.parentLength == kNoParent) return std::nullopt;
  return std::string_view(text_).substr(row.idBegin + row.idLength, row.parentLength);
}

}  // namespace brivel::agent
