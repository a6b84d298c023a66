#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <stop_token>
#include <unordered_map>

#include "chat/text/attributed_string.hpp"
#include "chat/text/paragraph_layout.hpp"
#include "chat/text/qt_text_formats.hpp"

namespace brivel::chat {

/// Least-recently-used store of laid-out paragraphs keyed by the paragraph's text, attributes and
/// width, with the fonts and formats they were laid out with. Bounded by a count and by the
/// UTF-16 units of its paragraphs: a laid-out paragraph costs tens of bytes a unit in glyphs. The
/// budget holds a long streaming reply, whose paragraphs are asked for again at every delta.
/// Confined to the thread that lays text out (the render worker's); no lock.
class ParagraphLayoutCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  static constexpr std::size_t kDefaultUnitBudget = std::size_t{1} << 16;

  /// The newest paragraph is kept whatever its size.
  explicit ParagraphLayoutCache(std::size_t capacity = kDefaultCapacity,
                                std::size_t unitBudget = kDefaultUnitBudget);

  /// The layout of the paragraph `range` of `string`, laid out now when the cache lacks it; the
  /// paragraph is copied only then. A layout given up on `stop` throws CancellationError and
  /// keeps nothing.
  [[nodiscard]] std::shared_ptr<const ParagraphLayout> get(const AttributedString& string,
                                                           TextRange range, double width,
                                                           const std::stop_token& stop = {});
  void clear();
  [[nodiscard]] std::size_t missCount() const { return misses_; }
  /// The fonts and formats the cache lays paragraphs out with, for measuring text alike.
  [[nodiscard]] QtTextFormats& formats() { return formats_; }

 private:
  struct Entry {
    AttributedString paragraph;
    double width = 0;
    std::size_t hash = 0;
    std::shared_ptr<const ParagraphLayout> layout;
  };
  using Entries = std::list<Entry>;

  std::size_t capacity_;
  std::size_t unitBudget_;
  std::size_t units_ = 0;
  Entries entries_;
  std::unordered_multimap<std::size_t, Entries::iterator> index_;
  std::size_t misses_ = 0;
  QtTextFormats formats_;
};

}  // namespace brivel::chat
