#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/markdown/markdown_render_result.hpp"
#include "chat/markdown/text_entity.hpp"
#include "chat/text/attributed_string.hpp"

namespace brivel::chat {

/// Renders messages as `MarkdownRenderer::renderWithEntities` does, remembering the last few
/// messages that were still growing: a message that starts with one of them is rendered only
/// from the remembered message's last settled block on, so a streaming reply costs about its
/// last block per delta instead of its whole length. A message asked for again unchanged is
/// not rendered again. Confined to the render engine's thread; no lock.
class MarkdownRenderCache {
 public:
  /// Few messages grow at once; each entry holds its source and rendered text twice.
  static constexpr std::size_t kCapacity = 4;

  /// The rendering of `markdown` at `layoutWidth`. With `remember`, the result is kept for the
  /// next, longer or equal, message.
  [[nodiscard]] MarkdownRenderResult render(std::string_view markdown,
                                            std::optional<double> layoutWidth, bool remember);

 private:
  struct Entry {
    std::string source;
    std::optional<double> width;
    /// The first `settledBytes` bytes of `source` render as `settled`, whatever follows them.
    std::size_t settledBytes = 0;
    AttributedString settled;
    std::vector<TextEntity> settledEntities;
    MarkdownRenderResult result;
  };
  using Entries = std::list<Entry>;

  [[nodiscard]] Entries::iterator find(std::string_view markdown, std::optional<double> width,
                                       bool whole);
  [[nodiscard]] static Entry resume(Entry earlier, std::string_view markdown);

  Entries entries_;  // most recently used first
};

}  // namespace brivel::chat
