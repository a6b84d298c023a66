/*
 * Finds a paragraph's layout by hash, then confirms width and content, since different paragraphs
 * can share a hash. A miss lays the paragraph out and puts it at the front of a list ordered by
 * last use, evicting from the back. The index holds iterators into that list, so the two change
 * together.
 */
#include "chat/text/paragraph_layout_cache.hpp"

#include <algorithm>
#include <functional>

namespace brivel::chat {

ParagraphLayoutCache::ParagraphLayoutCache(std::size_t capacity, std::size_t unitBudget)
    : capacity_(std::max<std::size_t>(1, capacity)), unitBudget_(unitBudget) {}

std::shared_ptr<const ParagraphLayout> ParagraphLayoutCache::get(const AttributedString& string,
                                                                 TextRange range, double width,
                                                                 const std::stop_token& stop) {
  const auto hash = string.hash(range) * 31 + std::hash<double>{}(width);
  const auto [first, last] = index_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    const auto entry = found->second;
    if (entry->width != width || !string.rangeEquals(range, entry->paragraph)) continue;
    // Splicing moves the node without invalidating the iterator the index holds.
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->layout;
  }
  ++misses_;
  auto paragraph = string.substring(range);
  // A requested stop throws here, before the list, index or unit count change.
  auto layout = std::make_shared<const ParagraphLayout>(
      layoutParagraph(paragraph, width, formats_, TextEngine::automatic, stop));
  units_ += static_cast<std::size_t>(paragraph.length());
  entries_.push_front({std::move(paragraph), width, hash, layout});
  index_.emplace(hash, entries_.begin());
  // The size check spares the entry just added, even when it alone exceeds the budget.
  while (entries_.size() > 1 && (entries_.size() > capacity_ || units_ > unitBudget_)) {
    const auto oldest = std::prev(entries_.end());
    const auto [from, to] = index_.equal_range(oldest->hash);
    for (auto found = from; found != to; ++found) {
      // Entries can share a hash, so the iterator identifies the one to erase.
      if (found->second == oldest) {
        index_.erase(found);
        break;
      }
    }
    units_ -= static_cast<std::size_t>(oldest->paragraph.length());
    entries_.pop_back();
  }
  return layout;
}

void ParagraphLayoutCache::clear() {
  entries_.clear();
  index_.clear();
  units_ = 0;
}

}  // namespace brivel::chat
