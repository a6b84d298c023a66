/*
 * Serves layouts from a list kept in order of last use, newest first, with two multimaps holding
 * iterators into it: one by content hash, one by string address. The cached requests ask find()
 * first, which moves a hit to the front; on a miss they lay the text out and hand a whole or cut
 * result to keep(), which evicts from the back. List, both indexes and the unit total must change
 * together, or an index would hold a dangling iterator.
 */
#include "chat/text/text_layout_cache.hpp"

#include <algorithm>
#include <cmath>

#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

// Several entries can share a key, such as one string at two widths, so erasing by key alone would
// unindex the others too; the iterator picks out the one meant.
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

std::optional<TextLayout> TextLayoutCache::find(const AttributedString& string, std::int64_t width,
                                                std::size_t cutToLines, std::size_t& hash,
                                                const std::function<std::size_t()>& hashOf) {
  const auto [sameFirst, sameLast] = byAddress_.equal_range(&string);
  for (auto found = sameFirst; found != sameLast; ++found) {
    const auto entry = found->second;
    if (entry->width != width || entry->cutToLines != cutToLines) continue;
    // Splicing relinks the node without moving the entry, so the iterators in both indexes stay
    // valid.
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->layout;
  }
  // Set only once the address lookup has failed. Callers use the hash only after a miss, when it
  // has been filled in.
  hash = hashOf();
  const auto [first, last] = index_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    const auto entry = found->second;
    if (entry->width != width || entry->cutToLines != cutToLines) continue;
    // Equal hashes don't prove equal texts, so a different object is compared by content.
    if (entry->string.get() != &string && !(*entry->string == string)) continue;
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->layout;
  }
  return std::nullopt;
}

void TextLayoutCache::keep(Entry entry) {
  // Counted before the move below empties `entry`.
  units_ += static_cast<std::size_t>(entry.string->length());
  entries_.push_front(std::move(entry));
  index_.emplace(entries_.front().hash, entries_.begin());
  byAddress_.emplace(entries_.front().string.get(), entries_.begin());
  // With a budget of 8192, keeping 4000 units after 5000 makes 9000, so the older text goes and
  // 4000 remain. A lone text of 10000 stays until the next one is kept.
  while (entries_.size() > 1 && (entries_.size() > capacity_ || units_ > unitBudget_)) {
    const auto oldest = std::prev(entries_.end());
    eraseIndex(index_, oldest->hash, oldest);
    eraseIndex(byAddress_, oldest->string.get(), oldest);
    units_ -= static_cast<std::size_t>(oldest->string->length());
    entries_.pop_back();
  }
}

TextLayout TextLayoutCache::get(const std::shared_ptr<const AttributedString>& string, double width,
                                const std::stop_token& stop) {
  const auto rounded = static_cast<std::int64_t>(std::round(width));
  std::size_t hash = 0;
  if (auto found = find(*string, rounded, 0, hash, [&] {
        return string->hash() * 31 + static_cast<std::size_t>(rounded);
      })) {
    return std::move(*found);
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
    // A cut layout is not of its entry's text.
    if (entry->width != rounded || entry->cutToLines != 0) continue;
    const auto shared = commonPrefixLength(entry->string->text(), string->text());
    // Strictly greater, so a tie goes to the more recently used entry, and a text sharing nothing
    // leaves `earlier` null.
    if (shared > longestShared) {
      longestShared = shared;
      earlier = &entry->layout;
    }
  }
  // `earlier` points into an entry, so it must be used before keep(), which may evict that entry.
  TextLayout layout(string, static_cast<double>(rounded), &paragraphs_, earlier, stop);
  ++layouts_;
  keep({string, rounded, 0, hash, layout});
  return layout;
}

TextLayout TextLayoutCache::getBottom(const std::shared_ptr<const AttributedString>& string,
                                      double width, double height, const std::stop_token& stop) {
  const auto rounded = static_cast<std::int64_t>(std::round(width));
  std::size_t hash = 0;
  if (auto found = find(*string, rounded, 0, hash,
                        [&] { return string->hash() * 31 + static_cast<std::size_t>(rounded); })) {
    return std::move(*found);
  }
  auto layout = TextLayout::bottom(string, static_cast<double>(rounded), height, paragraphs_, stop);
  ++layouts_;
  // A partial layout kept under this key would be returned by get() as the whole text.
  if (layout.shownFrom() == 0) {
    ++misses_;
    keep({string, rounded, 0, hash, layout});
  }
  return layout;
}

TextLayout TextLayoutCache::getCut(const std::shared_ptr<const AttributedString>& string,
                                   double width, std::size_t maxLines,
                                   const std::function<TextLayout(double width)>& cut) {
  const auto rounded = static_cast<std::int64_t>(std::round(width));
  std::size_t hash = 0;
  if (auto found = find(*string, rounded, maxLines, hash, [&] {
        return (string->hash() * 31 + static_cast<std::size_t>(rounded)) * 31 + maxLines;
      })) {
    return std::move(*found);
  }
  auto layout = cut(static_cast<double>(rounded));
  keep({string, rounded, maxLines, hash, layout});
  return layout;
}

TextLayout TextLayoutCache::trial(const std::shared_ptr<const AttributedString>& string,
                                  double width) {
  ++layouts_;
  return TextLayout(string, std::round(width));
}

// The miss and layout counts run on across a clear.
void TextLayoutCache::clear() {
  entries_.clear();
  index_.clear();
  byAddress_.clear();
  units_ = 0;
  paragraphs_.clear();
}

}  // namespace brivel::chat
