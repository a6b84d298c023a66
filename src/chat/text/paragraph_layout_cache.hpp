#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "chat/text/attributed_string.hpp"
#include "chat/text/paragraph_layout.hpp"
#include "chat/text/qt_text_formats.hpp"

namespace brivel::chat {

/// Least-recently-used store of laid-out paragraphs keyed by the paragraph's text, attributes and
/// width, with the fonts and formats they were laid out with. Confined to the thread that lays
/// text out (the render engine's); no lock.
class ParagraphLayoutCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit ParagraphLayoutCache(std::size_t capacity = kDefaultCapacity);

  /// The layout of the paragraph `range` of `string`, laid out now when the cache lacks it; the
  /// paragraph is copied only then.
  [[nodiscard]] std::shared_ptr<const ParagraphLayout> get(const AttributedString& string,
                                                           TextRange range, double width);
  void clear();
  [[nodiscard]] std::size_t missCount() const { return misses_; }

 private:
  struct Entry {
    AttributedString paragraph;
    double width = 0;
    std::size_t hash = 0;
    std::shared_ptr<const ParagraphLayout> layout;
  };
  using Entries = std::list<Entry>;

  std::size_t capacity_;
  Entries entries_;
  std::unordered_multimap<std::size_t, Entries::iterator> index_;
  std::size_t misses_ = 0;
  QtTextFormats formats_;
};

}  // namespace brivel::chat
