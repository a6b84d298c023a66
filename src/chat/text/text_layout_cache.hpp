#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>

#include "chat/text/attributed_string.hpp"
#include "chat/text/paragraph_layout_cache.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// Finished layouts keyed by the attributed text and the width rounded to a whole pixel, so an
/// unchanged text at an unchanged width is laid out once. Beneath it a paragraph cache lets a
/// text that grows (a streaming reply) lay out only its changed paragraphs. Bounded by a count
/// and by the UTF-16 units of the texts it keeps: every delta of a streaming reply is a new text
/// of the whole reply, and hundreds of those would otherwise stay alive; and the layouts of rows
/// far from the viewport, which the rows release, must not stay alive here either. One for the
/// app, owned by the render worker the transcripts share and used only on its thread; no lock.
class TextLayoutCache {
 public:
  static constexpr int kDefaultCapacity = 512;
  /// A row laid out again as it comes back near a viewport renders its markdown anew before it
  /// asks here, and finds its paragraphs in the paragraph cache: a hit here saves only stacking
  /// them. So the budget keeps the latest few dozen rows' texts, not the hundreds that the ten
  /// windows sharing the cache scroll past (about 1 MB of rendered strings and layouts).
  static constexpr std::size_t kDefaultUnitBudget = std::size_t{1} << 13;
  /// How many of the latest layouts a new text is compared with for a start they share.
  static constexpr std::size_t kGrowthCandidates = 4;

  /// The newest layout is kept whatever its size.
  explicit TextLayoutCache(int capacity = kDefaultCapacity,
                           std::size_t unitBudget = kDefaultUnitBudget);

  /// The layout of `string` at `width` rounded half away from zero; laid out at that rounded
  /// width on a miss. `width` must be finite. A layout given up on `stop` throws
  /// CancellationError and leaves no layout behind: the cache serves every transcript, and
  /// another one showing the same text must not get a part of it.
  [[nodiscard]] TextLayout get(const std::shared_ptr<const AttributedString>& string, double width,
                               const std::stop_token& stop = {});
  /// The layout of the last paragraphs of `string` that reach `height` at `width` (rounded as
  /// get() rounds it; see TextLayout::bottom), or the whole layout when that is kept here or is
  /// what bottom() gives, kept then as get() keeps it. A layout of the last paragraphs is not
  /// kept: it stands in until the whole is laid out, which finds its paragraphs in the paragraph
  /// cache.
  [[nodiscard]] TextLayout getBottom(const std::shared_ptr<const AttributedString>& string,
                                     double width, double height, const std::stop_token& stop = {});
  /// What is left of `string` cut to show in `maxLines` lines at `width` (rounded as get()
  /// rounds it), laid out: all of it when it fits. `cut` makes it on a miss, given the rounded
  /// width, through trial() of this cache. Kept with the text, the width and the line count it
  /// was made for and bounded with the other layouts, so a text measured again at an unchanged
  /// width is found here before anything is laid out: finding the cut takes a layout per try.
  [[nodiscard]] TextLayout getCut(const std::shared_ptr<const AttributedString>& string,
                                  double width, std::size_t maxLines,
                                  const std::function<TextLayout(double width)>& cut);
  /// `string` laid out at `width` rounded, and not kept: a try at how much of a text fits.
  [[nodiscard]] TextLayout trial(const std::shared_ptr<const AttributedString>& string,
                                 double width);
  void clear();

  [[nodiscard]] std::size_t countLimit() const { return capacity_; }
  [[nodiscard]] std::size_t missCount() const { return misses_; }
  /// Every layout made here: the misses of get() and the trials.
  [[nodiscard]] std::size_t layoutCount() const { return layouts_; }
  /// Paragraphs laid out so far, for every layout made here.
  [[nodiscard]] std::size_t paragraphLayoutCount() const { return paragraphs_.missCount(); }

 private:
  struct Entry {
    std::shared_ptr<const AttributedString> string;
    std::int64_t width = 0;
    /// The lines `string` was cut to; 0 for a layout of the whole string.
    std::size_t cutToLines = 0;
    std::size_t hash = 0;
    TextLayout layout;
  };
  using Entries = std::list<Entry>;

  /// The same string object asked for again (a row measured once more) is found without
  /// hashing its text; `hash` is asked for only when it is not.
  [[nodiscard]] std::optional<TextLayout> find(const AttributedString& string,
                                               std::int64_t width, std::size_t cutToLines,
                                               std::size_t& hash,
                                               const std::function<std::size_t()>& hashOf);
  void keep(Entry entry);

  std::size_t capacity_;
  std::size_t unitBudget_;
  std::size_t units_ = 0;
  Entries entries_;
  std::unordered_multimap<std::size_t, Entries::iterator> index_;
  // The same string object asked for again (a row measured once more) is found without hashing
  // its text; an entry holds its string, so an address seen here is still that string.
  std::unordered_multimap<const AttributedString*, Entries::iterator> byAddress_;
  ParagraphLayoutCache paragraphs_;
  std::size_t misses_ = 0;
  std::size_t layouts_ = 0;
};

}  // namespace brivel::chat
