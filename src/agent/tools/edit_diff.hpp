#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/diff_part.hpp"

namespace brivel::agent {

/// Cells of the longest-common-subsequence table that diffLines may allocate; larger inputs
/// take the linear-space path, whose text format is the same.
inline constexpr std::size_t kEditDiffMaxTableCells = std::size_t{1} << 22;

/// The compact, line-numbered diff text of an edit: every removed and added line, with up to
/// four unchanged lines of context around each change. Empty when both texts have the same
/// lines. Pure; callable from any thread.
[[nodiscard]] std::string generateEditDiff(std::string_view oldText, std::string_view newText);

/// The lines of a text: cut at line feeds, one trailing carriage return dropped from each, and
/// no empty last line for a text that ends in a line feed (the empty text is one empty line).
[[nodiscard]] std::vector<std::string> splitEditLines(std::string_view text);

/// The line diff of two line lists, in text order, removed lines before the added lines that
/// replace them. Inputs whose table would exceed `maxTableCells` use a linear-space diff; it is
/// equally short but may align ambiguous lines differently.
[[nodiscard]] std::vector<DiffPart> diffLines(const std::vector<std::string>& oldLines,
                                              const std::vector<std::string>& newLines,
                                              std::size_t maxTableCells = kEditDiffMaxTableCells);

}  // namespace brivel::agent
