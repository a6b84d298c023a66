#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivel::agent {

class SessionEntry;

/// What the lines of a single-file session hold: the header's format version and the entries
/// in line order.
struct ParsedSessionLines {
  int64_t version = 1;
  std::vector<SessionEntry> entries;
};

/// Reads a whole single-file session and cuts it at every line feed, dropping empty pieces;
/// nothing else is trimmed (a carriage return stays, and JSON reads it as whitespace). Passes
/// on the file system's error (std::filesystem::filesystem_error).
[[nodiscard]] std::vector<std::string> loadSessionFileLines(const std::filesystem::path& file);

/// Decodes the header line and every entry line. No lines give version 1 and no entries. A bad
/// header is invalidHeader; the first bad entry line stops the parse with invalidEntry and its
/// 1-based number among the non-empty lines. Throws SessionLineParserError only.
[[nodiscard]] ParsedSessionLines parseSessionLines(const std::vector<std::string>& lines);

}  // namespace brivel::agent
