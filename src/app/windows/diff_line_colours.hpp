#pragma once

#include <QTextCharFormat>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/core/artifact_diff_lines.hpp"

class QTextBlock;
class QTextDocument;

namespace brivel::app {

/// Colours the lines of a diff shown in a text document as they come on screen, each once, in
/// its block's layout: a line given its colours is laid out again at once, so colouring every
/// line at the opening would lay out the whole text, and going over every block to find those on
/// screen (as a syntax highlighter does when given a document) would go over the whole text at
/// each opening.
class DiffLineColours {
 public:
  /// The lines to colour, in the order of the text, each in the format of its kind (added,
  /// removed, muted); none is coloured yet.
  void setLines(std::vector<ArtifactDiffLine> lines, std::array<QTextCharFormat, 3> formats);

  /// Colours the lines of the blocks of `document` numbered from `first` up to `end` that are not
  /// coloured yet.
  void colourOnScreen(QTextDocument& document, int first, int end);

  /// Takes the colours off the lines of `document` coloured so far, and forgets the lines.
  void clear(QTextDocument& document);

  /// Forgets the lines, and those coloured, of a text that is gone.
  void forget();

 private:
  /// The index of the line that `block` starts, if it starts one.
  [[nodiscard]] std::optional<std::size_t> lineAt(const QTextBlock& block) const;

  std::vector<ArtifactDiffLine> lines_;
  std::array<QTextCharFormat, 3> formats_;
  /// The indices of the lines coloured, in the order they were, and whether each line is.
  std::vector<std::size_t> coloured_;
  std::vector<bool> isColoured_;
};

}  // namespace brivel::app
