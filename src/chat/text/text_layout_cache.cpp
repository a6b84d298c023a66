#include "chat/text/text_layout_cache.hpp"

#include <algorithm>
#include <cmath>

namespace brivel::chat {

TextLayoutCache::TextLayoutCache(int capacity)
    : capacity_(static_cast<std::size_t>(std::max(1, capacity))) {}

TextLayout TextLayoutCache::get(const std::shared_ptr<const AttributedString>& string,
                                double width) {
  const auto rounded = static_cast<std::int64_t>(std::round(width));
  const auto hash = string->hash() * 31 + static_cast<std::size_t>(rounded);
  const auto [first, last] = index_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    const auto entry = found->second;
    if (entry->width != rounded) continue;
    if (entry->string != string && !(*entry->string == *string)) continue;
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->layout;
  }
  ++misses_;
  TextLayout layout(string, static_cast<double>(rounded), &paragraphs_);
  entries_.push_front({string, rounded, hash, layout});
  index_.emplace(hash, entries_.begin());
  if (entries_.size() > capacity_) {
    const auto oldest = std::prev(entries_.end());
    const auto [from, to] = index_.equal_range(oldest->hash);
    for (auto found = from; found != to; ++found) {
      if (found->second == oldest) {
        index_.erase(found);
        break;
      }
    }
    entries_.pop_back();
  }
  return layout;
}

void TextLayoutCache::clear() {
  entries_.clear();
  index_.clear();
  paragraphs_.clear();
}

}  // namespace brivel::chat
