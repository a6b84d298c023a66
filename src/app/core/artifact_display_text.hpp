#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/artifact_diff_lines.hpp"

namespace brivel::app {

/// What the artifact viewer lays out in place of an artifact's content, bounded as the
/// transcript bounds what it lays out, so that any output opens at once whatever its shape:
/// each line as the transcript's text engine is given it (control characters draw nothing, a
/// run of characters joined to one letter is cut), a line longer than `maxLineBytes` shown to
/// there with a note of what it leaves out, and of an output past `maxShownLines` lines or
/// `maxShownBytes` (shown bytes and breaks), its first and last lines, each within half of
/// both, around a line that says what lies between.
/// Lines end where a text document ends them (at "\n", "\r\n" or a lone "\r") and are joined
/// with "\n". A line wider than `maxRowColumns` monospaced columns (a wide character takes two)
/// or longer than `maxRowUnits` is broken into rows of about that much, between characters as
/// the grapheme rules part them, after a space where one ends the row's last stretch: the
/// viewer lays out a text a row at a time, so what it lays out for a screen is bounded by
/// what the screen shows, whatever the length of a line. Each position of the text maps back
/// to the content, a break between rows to none, so that a copy takes the content itself. An
/// immutable value.
class ArtifactDisplayText {
 public:
  static constexpr std::size_t maxLineBytes = 10'000;
  static constexpr std::size_t maxShownBytes = std::size_t{2} * 1024 * 1024;
  static constexpr std::size_t maxShownLines = 10'000;
  static constexpr std::size_t maxRowColumns = 160;
  static constexpr std::size_t maxRowUnits = 640;

  explicit ArtifactDisplayText(std::string_view content);

  /// The text to lay out, in UTF-16 code units.
  [[nodiscard]] const std::u16string& text() const noexcept { return text_; }
  /// The coloured rows of the content read as a diff (artifactDiffLineKind of each line the
  /// content's line feeds end), in units of `text()`, notes included.
  [[nodiscard]] std::vector<ArtifactDiffLine> diffLines() const;
  /// The part of `content`, the text this was made from, that the units [from, to) of `text()`
  /// show; a range that takes in part of a note takes all that the note stands for.
  [[nodiscard]] std::string_view contentBetween(std::string_view content, std::size_t from,
                                                std::size_t to) const;

 private:
  /// A row of the text: a line of the content, or a part of one.
  struct Line {
    /// In units of `text_`: where the row starts, how many units show the content, and where
    /// the row ends, after its note.
    std::size_t textStart = 0;
    std::size_t shownUnits = 0;
    std::size_t textEnd = 0;
    /// In bytes of the content: where the row starts, how many bytes show, and where it ends,
    /// before its line's break or at the next row's start.
    std::size_t contentStart = 0;
    std::size_t shownBytes = 0;
    std::size_t contentEnd = 0;
    std::optional<ArtifactDiffLineKind> kind;
  };

  /// What a run of lines may show: lines, and bytes with a break after each.
  struct Budget {
    std::size_t lines = 0;
    std::size_t bytes = 0;
  };

  /// Appends the lines from `start`, a line's start, while `budget` lasts; returns the start
  /// of the first line left out, or nothing when the content's last line was appended.
  std::optional<std::size_t> appendLines(std::string_view content, std::size_t start,
                                         Budget budget);
  /// Appends the rows of the line from `start` up to `end`; returns the bytes of it they show.
  std::size_t appendLine(std::string_view content, std::size_t start, std::size_t end,
                         std::optional<ArtifactDiffLineKind> kind);
  /// The line that stands for the lines from `start` up to `end`, two lines' starts.
  void appendGap(std::string_view content, std::size_t start, std::size_t end);
  [[nodiscard]] std::size_t contentOffset(std::string_view content, std::size_t position) const;

  std::u16string text_;
  std::vector<Line> lines_;
};

}  // namespace brivel::app
