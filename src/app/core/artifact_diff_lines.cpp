#include "app/core/artifact_diff_lines.hpp"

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

std::optional<ArtifactDiffLineKind> artifactDiffLineKind(std::string_view line) {
  if (line.starts_with('+')) return ArtifactDiffLineKind::added;
  if (line.starts_with('-')) return ArtifactDiffLineKind::removed;
  if (isElisionLine(line)) return ArtifactDiffLineKind::muted;
  return std::nullopt;
}

std::vector<ArtifactDiffLine> artifactDiffLines(std::string_view content) {
  std::vector<ArtifactDiffLine> lines;
  const std::size_t total = utf16Length(content);
  std::size_t location = 0;
  std::size_t offset = 0;
  while (true) {
    const auto end = content.find('\n', offset);
    const auto line = content.substr(offset, end == std::string_view::npos ? end : end - offset);
    const std::size_t length = utf16Length(line);
    if (const auto kind = artifactDiffLineKind(line)) lines.push_back({location, length, *kind});
    location += length;
    if (location < total) location += 1;
    if (end == std::string_view::npos) break;
    offset = end + 1;
  }
  return lines;
}

}  // namespace brivel::app
