#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace brivel::app {

/// How a diff line is coloured in the artifact viewer.
enum class ArtifactDiffLineKind { added, removed, muted };

/// One coloured line: its characters (not its line feed), in UTF-16 code units from the start
/// of the content, as the text views count them.
struct ArtifactDiffLine {
  std::size_t start = 0;
  std::size_t length = 0;
  ArtifactDiffLineKind kind = ArtifactDiffLineKind::added;

  bool operator==(const ArtifactDiffLine&) const = default;
};

/// How a diff colours `line`, one line without its line feed: "+" adds, "-" removes (the first
/// character decides, so "+++" and "---" headers count), and a line that is exactly "..." once
/// spaces and tabs around it are dropped is muted; nothing for any other line.
[[nodiscard]] std::optional<ArtifactDiffLineKind> artifactDiffLineKind(std::string_view line);

/// The coloured lines of a diff, split at line feeds only: "+" adds, "-" removes (the first
/// character decides, so "+++" and "---" headers count), and a line that is exactly "..." once
/// spaces and tabs around it are dropped is muted. Other lines are left out.
[[nodiscard]] std::vector<ArtifactDiffLine> artifactDiffLines(std::string_view content);

/// The UTF-16 length of UTF-8 `text`: two units for a character past the Basic Multilingual
/// Plane, one for any other.
[[nodiscard]] std::size_t utf16Length(std::string_view text);

}  // namespace brivel::app
