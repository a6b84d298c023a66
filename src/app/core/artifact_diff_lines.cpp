#include "app/core/artifact_diff_lines.hpp"

#include <algorithm>

namespace brivel::app {

std::size_t utf16Length(std::string_view text) {
  std::size_t length = 0;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    length += byte >= 0xF0 ? 2 : 1;
  }
  return length;
}

namespace {

bool isElisionLine(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const auto last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1) == "...";
}

}  // namespace

std::vector<ArtifactDiffLine> artifactDiffLines(std::string_view content) {
  std::vector<ArtifactDiffLine> lines;
  const std::size_t total = utf16Length(content);
  std::size_t location = 0;
  std::size_t offset = 0;
  while (true) {
    const auto end = content.find('\n', offset);
    const auto line = content.substr(offset, end == std::string_view::npos ? end : end - offset);
    const std::size_t length = utf16Length(line);
    if (!line.empty() && line.front() == '+') {
      lines.push_back({location, length, ArtifactDiffLineKind::added});
    } else if (!line.empty() && line.front() == '-') {
      lines.push_back({location, length, ArtifactDiffLineKind::removed});
    } else if (isElisionLine(line)) {
      lines.push_back({location, length, ArtifactDiffLineKind::muted});
    }
    location += length;
    if (location < total) location += 1;
    if (end == std::string_view::npos) break;
    offset = end + 1;
  }
  return lines;
}

std::vector<ArtifactDiffLine> artifactDiffLinesInDocument(std::string_view content) {
  // Where each "\r" of a "\r\n" stands, in UTF-16 units of the content.
  std::vector<std::size_t> joinedReturns;
  std::size_t location = 0;
  for (std::size_t index = 0; index < content.size(); ++index) {
    const auto byte = static_cast<unsigned char>(content[index]);
    if (byte == '\r' && index + 1 < content.size() && content[index + 1] == '\n') {
      joinedReturns.push_back(location);
    }
    if ((byte & 0xC0) != 0x80) location += byte >= 0xF0 ? 2 : 1;
  }
  const auto inDocument = [&](std::size_t position) {
    const auto before = std::lower_bound(joinedReturns.begin(), joinedReturns.end(), position);
    return position - static_cast<std::size_t>(before - joinedReturns.begin());
  };
  auto lines = artifactDiffLines(content);
  for (auto& line : lines) {
    const auto start = inDocument(line.start);
    line.length = inDocument(line.start + line.length) - start;
    line.start = start;
  }
  return lines;
}

}  // namespace brivel::app
