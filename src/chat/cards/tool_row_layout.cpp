#include "chat/cards/tool_row_layout.hpp"

#include <algorithm>
#include <vector>

#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

constexpr std::size_t kFailureSummaryLength = 80;
constexpr std::size_t kMaxUtf8SequenceBytes = 4;

// The length of the line break that ends at `end` (exclusive), or 0: LF, CR, CR LF, VT, FF,
// NEL, and the line and paragraph separators.
std::size_t lineBreakEndingAt(std::string_view text, std::size_t end) {
  const auto at = [&](std::size_t back) { return static_cast<unsigned char>(text[end - back]); };
  if (end == 0) return 0;
  const auto last = at(1);
  if (last == '\n') return end >= 2 && at(2) == '\r' ? 2 : 1;
  if (last == '\r' || last == 0x0B || last == 0x0C) return 1;
  if (last == 0x85 && end >= 2 && at(2) == 0xC2) return 2;
  if ((last == 0xA8 || last == 0xA9) && end >= 3 && at(2) == 0x80 && at(3) == 0xE2) return 3;
  return 0;
}

// The length of the line break that starts at `index`, or 0; the same breaks as above.
std::size_t lineBreakStartingAt(std::string_view text, std::size_t index) {
  const auto at = [&](std::size_t ahead) {
    return index + ahead < text.size() ? static_cast<unsigned char>(text[index + ahead]) : 0U;
  };
  const auto first = at(0);
  if (first == '\r') return at(1) == '\n' ? 2 : 1;
  if (first == '\n' || first == 0x0B || first == 0x0C) return 1;
  if (first == 0xC2 && at(1) == 0x85) return 2;
  if (first == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return 3;
  return 0;
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

std::string ToolRowLayout::clampToolOutput(std::string output) {
  const auto lineCount = 1 + static_cast<std::size_t>(std::ranges::count(output, '\n'));
  if (lineCount <= kMaxOutputLines && output.size() <= kMaxOutputBytes) return output;
  std::string markers;
  std::string_view kept = output;
  if (lineCount > kMaxOutputLines) {
    const auto cut = lineCount - kMaxOutputLines;
    std::size_t start = 0;
    for (std::size_t skipped = 0; skipped < cut; ++skipped) start = kept.find('\n', start) + 1;
    kept.remove_prefix(start);
    markers += "... truncated " + std::to_string(cut) + " earlier lines\n";
  }
  // The byte limit applies to the output alone, so both counts are true and the line marker
  // stays whole.
  if (kept.size() > kMaxOutputBytes) {
    auto cut = kept.size() - kMaxOutputBytes;
    // A cut inside a character moves past it, so the kept part starts with a whole one. Bytes
    // that continue no character were invalid before the cut and are left for decoding to
    // repair like the rest of the output.
    for (auto lead = cut; lead > 0 && cut - lead < kMaxUtf8SequenceBytes - 1;) {
      --lead;
      if (platform::isUtf8ContinuationByte(kept[lead])) continue;
      const auto sequence = platform::scanUtf8Sequence(kept.substr(lead));
      if (sequence.isWellFormed && lead + sequence.length > cut) cut = lead + sequence.length;
      break;
    }
    kept.remove_prefix(cut);
    markers += "... truncated " + std::to_string(cut) + " earlier bytes\n";
  }
  return markers + std::string(kept);
}

std::string ToolRowLayout::tailLines(std::string_view text, int count) {
  if (count <= 0) return {};
  // Walk back to the break before the last `count` lines, remembering the breaks passed.
  std::vector<std::pair<std::size_t, std::size_t>> breaks;  // (start, length), newest first
  std::size_t end = text.size();
  while (end > 0 && breaks.size() < static_cast<std::size_t>(count)) {
    if (const auto length = lineBreakEndingAt(text, end)) {
      breaks.emplace_back(end - length, length);
      end -= length;
    } else {
      --end;
    }
  }
  if (breaks.size() < static_cast<std::size_t>(count)) return std::string(text);
  // The oldest break found opens the kept part; the others become "\n".
  std::string result;
  auto position = breaks.back().first + breaks.back().second;
  for (auto index = breaks.size() - 1; index-- > 0;) {
    result.append(text.substr(position, breaks[index].first - position));
    result += '\n';
    position = breaks[index].first + breaks[index].second;
  }
  result.append(text.substr(position));
  return result;
}

std::string ToolRowLayout::toolStatusText(const ChatToolActivity& activity,
                                          const std::optional<EditDiffContent>& diffBody) {
  if (activity.statusText) {
    const auto trimmed = platform::trimWhitespace(*activity.statusText);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (activity.progress) {
    auto text = std::to_string(activity.progress->completed);
    if (activity.progress->total) text += "/" + std::to_string(*activity.progress->total);
    return text;
  }
  switch (activity.state.which()) {
    case ChatToolState::Case::pending:
      return "pending";
    case ChatToolState::Case::running:
      return "running";
    case ChatToolState::Case::succeeded:
      if (!diffBody) return {};
      return "+" + std::to_string(diffBody->addedCount) + " / -" +
             std::to_string(diffBody->removedCount);
    case ChatToolState::Case::failed:
      return failureSummary(*activity.state.failureMessageIf());
  }
  return {};
}

std::string ToolRowLayout::failureSummary(std::string_view message) {
  // The first line that is not empty; when it holds only blanks the summary says no more than
  // "failed", whatever lines follow it.
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = start;
    while (end < message.size() && lineBreakStartingAt(message, end) == 0) ++end;
    if (end > start) {
      const auto line = platform::trimHorizontalWhitespace(message.substr(start, end - start));
      if (line.empty()) break;
      if (platform::countGraphemes(line) <= kFailureSummaryLength) return std::string(line);
      return std::string(platform::prefixGraphemes(line, kFailureSummaryLength)) + "...";
    }
    start = end + lineBreakStartingAt(message, end);
  }
  return "failed";
}

bool ToolRowLayout::isEditTool(const ChatToolActivity& activity) {
  return equalsIgnoringCase(activity.name, "edit");
}

bool ToolRowLayout::isWriteTool(const ChatToolActivity& activity) {
  return equalsIgnoringCase(activity.name, "write");
}

}  // namespace brivel::chat
