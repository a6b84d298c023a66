#include "chat/cards/edit_diff_content.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utf8proc.h>

#include "agent/tools/edit_diff.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

constexpr double kVerticalPadding = 5;
constexpr double kHorizontalPadding = 0;
constexpr double kMinimumLineNumberColumnWidth = 18;
// Room before the widest number for the accent bar drawn at each row's left edge, so that no
// digit is drawn under it; the minimum width leaves two digits that room.
constexpr double kRoomBeforeNumbers = 2;
constexpr double kGutterWidth = 8;
// Wide enough that a line number never wraps.
constexpr double kNumberLayoutWidth = 100'000;

// The lines of a compact diff. Only a line feed ends one: the edit tool writes a carriage
// return of the file's text into the line that holds it.
std::vector<std::string_view> displayLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (text.ends_with('\n')) lines.pop_back();
  if (lines.empty()) lines.emplace_back();
  return lines;
}

struct Payload {
  std::optional<std::string> lineNumber;
  std::string text;
  bool isSkipped = false;
};

// The length of the run of numeric characters at the start of `text`: decimal digits of any
// script, and the other characters with a numeric value (letter-like and other numbers).
std::size_t numericPrefixLength(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const auto* bytesAt = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + length);
    const auto bytes = utf8proc_iterate(bytesAt, static_cast<utf8proc_ssize_t>(text.size() - length),
                                        &codePoint);
    if (bytes <= 0) break;
    const auto category = utf8proc_category(codePoint);
    if (category != UTF8PROC_CATEGORY_ND && category != UTF8PROC_CATEGORY_NL &&
        category != UTF8PROC_CATEGORY_NO) {
      break;
    }
    length += static_cast<std::size_t>(bytes);
  }
  return length;
}

Payload parseCompactPayload(std::string_view payload) {
  const auto trimmed = platform::trimHorizontalWhitespace(payload);
  if (trimmed == "...") return {std::nullopt, "...", true};
  std::size_t index = 0;
  while (index < payload.size() && (payload[index] == ' ' || payload[index] == '\t')) ++index;
  const auto digitsStart = index;
  index += numericPrefixLength(payload.substr(index));
  if (index > digitsStart && index < payload.size() && payload[index] == ' ') {
    return {std::string(payload.substr(digitsStart, index - digitsStart)),
            std::string(payload.substr(index + 1)), false};
  }
  return {std::nullopt, std::string(trimmed), false};
}

EditDiffContent make(std::vector<EditDiffRow> rows, int addedCount, int removedCount,
                     const std::string& widestLineNumber, double width, const FontRequest& font) {
  // One line of digits gives both the number column's width and the font's line box.
  const auto sample = std::make_shared<const AttributedString>(
      toUtf16(widestLineNumber.empty() ? std::string("0") : widestLineNumber),
      TextAttributes{.font = font});
  const TextLayout layout(sample, kNumberLayoutWidth);
  double numberWidth = 0;
  double lineBox = 0;
  if (!layout.lines().empty()) {
    const auto& line = layout.lines().front();
    if (!widestLineNumber.empty()) numberWidth = std::ceil(line.width);
    lineBox = line.ascent + line.descent + line.leading;
  }
  const auto lineHeight = std::ceil(lineBox + 2);
  EditDiffContent content;
  content.height = 2 * kVerticalPadding + static_cast<double>(rows.size()) * lineHeight;
  content.rows = std::move(rows);
  content.addedCount = addedCount;
  content.removedCount = removedCount;
  content.width = width;
  content.lineHeight = lineHeight;
  content.verticalPadding = kVerticalPadding;
  content.horizontalPadding = kHorizontalPadding;
  content.lineNumberColumnWidth =
      std::max(kMinimumLineNumberColumnWidth, numberWidth + kRoomBeforeNumbers);
  content.gutterWidth = kGutterWidth;
  return content;
}

}  // namespace

std::optional<EditDiffContent> EditDiffContent::parseCompact(std::string_view text, double width,
                                                             const FontRequest& font) {
  const auto lines = displayLines(text);
  std::vector<EditDiffRow> rows;
  rows.reserve(lines.size());
  int addedCount = 0;
  int removedCount = 0;
  std::string widest;
  for (const auto line : lines) {
    if (line.empty()) return std::nullopt;
    const auto prefix = line.front();
    if (prefix != '+' && prefix != '-' && prefix != ' ') return std::nullopt;
    auto payload = parseCompactPayload(line.substr(1));
    EditDiffRow::Kind kind = EditDiffRow::Kind::context;
    if (prefix == '+') {
      kind = EditDiffRow::Kind::added;
      ++addedCount;
    } else if (prefix == '-') {
      kind = EditDiffRow::Kind::removed;
      ++removedCount;
    } else if (payload.isSkipped) {
      kind = EditDiffRow::Kind::skipped;
    }
    if (payload.lineNumber &&
        platform::countScalars(*payload.lineNumber) > platform::countScalars(widest)) {
      widest = *payload.lineNumber;
    }
    rows.push_back({kind, std::move(payload.lineNumber), std::move(payload.text)});
  }
  if (rows.empty() || addedCount + removedCount == 0) return std::nullopt;
  return make(std::move(rows), addedCount, removedCount, widest, width, font);
}

std::optional<EditDiffContent> EditDiffContent::addedOnly(std::string_view text,
                                                          std::size_t maxLines,
                                                          std::size_t maxBytes, double width,
                                                          const FontRequest& font) {
  if (text.empty()) return std::nullopt;
  // A last line feed ends the last line rather than opening another, as the edit tool counts.
  const auto body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  const auto lineCount = static_cast<std::size_t>(std::ranges::count(body, '\n')) + 1;
  // Walk back from the end over the lines kept, so a long file costs only what is shown.
  std::size_t keptStart = body.size();
  std::size_t keptLines = 0;
  for (std::size_t end = body.size(); keptLines < std::max<std::size_t>(maxLines, 1);) {
    const auto feed = end == 0 ? std::string_view::npos : body.rfind('\n', end - 1);
    const auto lineStart = feed == std::string_view::npos ? 0 : feed + 1;
    if (keptLines > 0 && body.size() - lineStart > maxBytes) break;
    keptStart = lineStart;
    ++keptLines;
    if (feed == std::string_view::npos) break;
    end = feed;
  }
  const auto firstNumber = lineCount - keptLines + 1;
  auto lines = agent::splitEditLines(text.substr(keptStart));
  std::vector<EditDiffRow> rows;
  rows.reserve(lines.size() + 1);
  if (firstNumber > 1) {
    rows.push_back({EditDiffRow::Kind::skipped, std::nullopt,
                    "... truncated " + std::to_string(firstNumber - 1) + " earlier lines"});
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    auto& line = lines[index];
    if (line.size() > maxBytes) {
      auto cut = maxBytes;
      while (cut > 0 && platform::isUtf8ContinuationByte(line[cut])) --cut;
      line.resize(cut);
    }
    rows.push_back(
        {EditDiffRow::Kind::added, std::to_string(firstNumber + index), std::move(line)});
  }
  const auto count =
      static_cast<int>(std::min<std::size_t>(lineCount, std::numeric_limits<int>::max()));
  return make(std::move(rows), count, 0, std::to_string(lineCount), width, font);
}

}  // namespace brivel::chat
