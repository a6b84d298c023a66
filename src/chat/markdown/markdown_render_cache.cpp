#include "chat/markdown/markdown_render_cache.hpp"

#include <memory>
#include <utility>

#include "chat/markdown/markdown_input_guard.hpp"
#include "chat/markdown/markdown_renderer.hpp"

namespace brivel::chat {
namespace {

// Collects the entities of a piece before it is joined to the text before it, which starts
// `offset` units earlier.
void appendEntities(std::vector<TextEntity>& entities, AttributedString& piece, int offset) {
  // A piece starts after a line break or a table, which end every link and detected address.
  for (const auto& entity : collectEntities(piece)) entities.push_back(entity.offset(offset));
}

}  // namespace

MarkdownRenderResult MarkdownRenderCache::render(std::string_view markdown,
                                                 std::optional<double> layoutWidth, bool remember) {
  if (const auto same = find(markdown, layoutWidth, true); same != entries_.end()) {
    entries_.splice(entries_.begin(), entries_, same);
    return same->result;
  }
  if (!remember || !MarkdownInputGuard::isSafeToParse(markdown)) {
    return MarkdownRenderer::renderWithEntities(markdown, layoutWidth);
  }
  // The entry resumed from is replaced by the longer message's.
  Entry earlier{{}, layoutWidth, 0, {}, {}, {}};
  if (const auto found = find(markdown, layoutWidth, false); found != entries_.end()) {
    earlier = std::move(*found);
    entries_.erase(found);
  }
  entries_.push_front(resume(std::move(earlier), markdown));
  if (entries_.size() > kCapacity) entries_.pop_back();
  return entries_.front().result;
}

MarkdownRenderCache::Entries::iterator MarkdownRenderCache::find(std::string_view markdown,
                                                                 std::optional<double> width,
                                                                 bool whole) {
  auto best = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->width != width) continue;
    if (whole) {
      if (entry->source == markdown) return entry;
      continue;
    }
    // The settled blocks were found final by the lines that followed them, so only a message
    // that goes on from the whole remembered one may take them over.
    if (entry->settledBytes == 0 || !markdown.starts_with(entry->source)) continue;
    if (best == entries_.end() || entry->settledBytes > best->settledBytes) best = entry;
  }
  return best;
}

MarkdownRenderCache::Entry MarkdownRenderCache::resume(Entry earlier, std::string_view markdown) {
  const auto tail = markdown.substr(earlier.settledBytes);
  // A link reference definition in the new text would change links in the settled blocks.
  if (earlier.settledBytes > 0 && MarkdownRenderer::mayDefineLinkReferences(tail)) {
    return resume(Entry{{}, earlier.width, 0, {}, {}, {}}, markdown);
  }
  const std::optional<char16_t> preceding =
      earlier.settled.isEmpty() ? std::nullopt
                                : std::optional<char16_t>(earlier.settled.at(earlier.settled.length() - 1));
  auto piece = MarkdownRenderer::renderPiece(tail, earlier.width, preceding);

  Entry entry{std::string(markdown), earlier.width, earlier.settledBytes + piece.settledBytes,
              std::move(earlier.settled), std::move(earlier.settledEntities), {}};
  appendEntities(entry.settledEntities, piece.settled, entry.settled.length());
  entry.settled.append(piece.settled);
  auto entities = entry.settledEntities;
  appendEntities(entities, piece.rest, entry.settled.length());
  AttributedString text;
  text.reserve(static_cast<std::size_t>(entry.settled.length() + piece.rest.length()),
               entry.settled.runCount() + piece.rest.runCount());
  text.append(entry.settled);
  text.append(piece.rest);
  entry.result = {std::make_shared<const AttributedString>(std::move(text)), std::move(entities)};
  return entry;
}

}  // namespace brivel::chat
