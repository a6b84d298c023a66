#include "chat/text/text_layout_cache.hpp"

#include <algorithm>
#include <cmath>

#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

template <typename Index, typename Key, typename Iterator>
void eraseIndex(Index& index, const Key& key, Iterator entry) {
  const auto [from, to] = index.equal_range(key);
  for (auto found = from; found != to; ++found) {
    if (found->second == entry) {
      index.erase(found);
      return;
    }
  }
}

}  // namespace

TextLayoutCache::TextLayoutCache(int capacity, std::size_t unitBudget)
    : capacity_(static_cast<std::size_t>(std::max(1, capacity))), unitBudget_(unitBudget) {}

TextLayout TextLayoutCache::get(const std::shared_ptr<const AttributedString>& string, double width,
                                const std::stop_token& stop) {
  const auto rounded = static_cast<std::int64_t>(std::round(width));
  const auto [sameFirst, sameLast] = byAddress_.equal_range(string.get());
  for (auto found = sameFirst; found != sameLast; ++found) {
    const auto entry = found->second;
    if (entry->width != rounded) continue;
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->layout;
  }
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
  // A growing text (a streaming reply) mostly follows its previous state, laid out a moment ago
  // at the same width: the paragraphs they share are taken over instead of being stacked again.
  // The characters pick the candidate; the layout then compares attributes too.
  const TextLayout* earlier = nullptr;
  std::size_t longestShared = 0;
  std::size_t looked = 0;
  for (auto entry = entries_.begin(); entry != entries_.end() && looked < kGrowthCandidates;
       ++entry, ++looked) {
    if (entry->width != rounded) continue;
    const auto shared = commonPrefixLength(entry->string->text(), string->text());
    if (shared > longestShared) {
      longestShared = shared;
      earlier = &entry->layout;
    }
  }
  TextLayout layout(string, static_cast<double>(rounded), &paragraphs_, earlier, stop);
  entries_.push_front({string, rounded, hash, layout});
  index_.emplace(hash, entries_.begin());
  byAddress_.emplace(string.get(), entries_.begin());
  units_ += static_cast<std::size_t>(string->length());
  while (entries_.size() > 1 && (entries_.size() > capacity_ || units_ > unitBudget_)) {
    const auto oldest = std::prev(entries_.end());
    eraseIndex(index_, oldest->hash, oldest);
    eraseIndex(byAddress_, oldest->string.get(), oldest);
    units_ -= static_cast<std::size_t>(oldest->string->length());
    entries_.pop_back();
  }
  return layout;
}

void TextLayoutCache::clear() {
  entries_.clear();
  index_.clear();
  byAddress_.clear();
  units_ = 0;
  paragraphs_.clear();
}

}  // namespace brivel::chat
