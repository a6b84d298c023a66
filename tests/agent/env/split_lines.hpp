#pragma once

#include <string_view>
#include <vector>

namespace brivel::agent {

/// The read tool's rule for the lines of a whole text, against which the environment's
/// windowed and counted reads are checked: cut at line feeds, one trailing carriage return
/// dropped from each, and no empty last line for a text that ends in a line feed.
inline std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                  : end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty() && text.ends_with('\n')) lines.pop_back();
  return lines;
}

}  // namespace brivel::agent
