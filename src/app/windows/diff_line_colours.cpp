/*
 * Gives diff lines their colours block by block as blocks come into view, and takes them off
 * again. Lines are matched to blocks by start position, so positions in setLines must be those of
 * the document later passed in.
 */
#include "app/windows/diff_line_colours.hpp"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace brivel::app {

void DiffLineColours::setLines(std::vector<ArtifactDiffLine> lines,
                               std::array<QTextCharFormat, 3> formats) {
  lines_ = std::move(lines);
  formats_ = std::move(formats);
  coloured_.clear();
  isColoured_.assign(lines_.size(), false);
}

void DiffLineColours::colourOnScreen(QTextDocument& document, int first, int end) {
  for (auto block = document.findBlockByNumber(first); block.isValid() && block.blockNumber() < end;
       block = block.next()) {
    const auto line = lineAt(block);
    // Marked below before the length check, so an empty line is not looked at again either.
    if (!line || isColoured_[*line]) continue;
    isColoured_[*line] = true;
    coloured_.push_back(*line);
    const auto& coloured = lines_[*line];
    // A block's length counts its separator: a block of length 8 has at most 7 characters to
    // colour.
    const auto length = std::min(static_cast<int>(coloured.length), block.length() - 1);
    if (length <= 0) continue;
    block.layout()->setFormats({{0, length, formats_.at(static_cast<std::size_t>(coloured.kind))}});
    document.markContentsDirty(block.position(), block.length());
  }
}

void DiffLineColours::clear(QTextDocument& document) {
  for (const auto line : coloured_) {
    const auto block = document.findBlock(static_cast<int>(lines_[line].start));
    // Skips a line whose block no longer starts where the line does.
    if (!block.isValid() || lineAt(block) != line) continue;
    block.layout()->clearFormats();
    document.markContentsDirty(block.position(), block.length());
  }
  forget();
}

void DiffLineColours::forget() {
  lines_.clear();
  coloured_.clear();
  isColoured_.clear();
}

std::optional<std::size_t> DiffLineColours::lineAt(const QTextBlock& block) const {
  const auto start = static_cast<std::size_t>(block.position());
  // A binary search, so the lines must be in ascending order of start.
  const auto line = std::ranges::lower_bound(lines_, start, {}, &ArtifactDiffLine::start);
  if (line == lines_.end() || line->start != start) return std::nullopt;
  return static_cast<std::size_t>(line - lines_.begin());
}

}  // namespace brivel::app
