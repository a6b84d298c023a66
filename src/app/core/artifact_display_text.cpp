#include "app/core/artifact_display_text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "chat/text/engine_text.hpp"
#include "platform/utf16_code_point.hpp"

namespace brivel::app {
namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';
constexpr char32_t kLastBmpCodePoint = 0xFFFF;

// Whether code point `code` is a printable ASCII character: a column wide, and a cluster of its
// own beside another (no grapheme rule joins two of them), so that a walk over a text's clusters
// passes it without a look-up. A negative `code` (none) is not one.
constexpr bool isPrintableAscii(std::int32_t code) noexcept { return code >= 0x20 && code < 0x7F; }

struct CodePoint {
  char32_t value = kReplacementCharacter;
  std::size_t bytes = 1;
};

// One character of UTF-8 `text`, which is not empty; a byte that starts none is U+FFFD alone.
CodePoint decodeFront(std::string_view text) {
  utf8proc_int32_t value = 0;
  const auto bytes = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                      static_cast<utf8proc_ssize_t>(text.size()), &value);
  if (bytes <= 0) return {};
  return {static_cast<char32_t>(value), static_cast<std::size_t>(bytes)};
}

std::size_t utf16Units(char32_t codePoint) { return codePoint > kLastBmpCodePoint ? 2 : 1; }

void appendUtf16(std::u16string& text, std::string_view utf8) {
  while (!utf8.empty()) {
    if (static_cast<unsigned char>(utf8.front()) < 0x80) {
      text.push_back(static_cast<char16_t>(utf8.front()));
      utf8.remove_prefix(1);
      continue;
    }
    const auto character = decodeFront(utf8);
    utf8.remove_prefix(character.bytes);
    if (character.value <= kLastBmpCodePoint) {
      text.push_back(static_cast<char16_t>(character.value));
      continue;
    }
    const auto offset = character.value - 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
  }
}

// The bytes of `utf8` that its first `units` UTF-16 units take, as appendUtf16 counts them.
std::size_t bytesOfUnits(std::string_view utf8, std::size_t units) {
  std::size_t bytes = 0;
  while (units > 0 && bytes < utf8.size()) {
    if (static_cast<unsigned char>(utf8[bytes]) < 0x80) {
      ++bytes;
      --units;
      continue;
    }
    const auto character = decodeFront(utf8.substr(bytes));
    bytes += character.bytes;
    units -= std::min(units, utf16Units(character.value));
  }
  return bytes;
}

// The most of `line` up to `bytes` that ends on a character's boundary.
std::size_t cutBefore(std::string_view line, std::size_t bytes) {
  if (bytes >= line.size()) return line.size();
  while (bytes > 0 && (static_cast<unsigned char>(line[bytes]) & 0xC0U) == 0x80U) --bytes;
  return bytes;
}

void appendNumber(std::u16string& text, std::size_t number) {
  for (const char digit : std::to_string(number)) text.push_back(static_cast<char16_t>(digit));
}

std::u16string note(std::size_t bytes) {
  std::u16string text = u" \u2026 (";
  appendNumber(text, bytes);
  text += u" more bytes)";
  return text;
}

// Whether `character` ends a line: a line feed, or a carriage return.
bool isBreak(char character) { return character == '\n' || character == '\r'; }

// The first line break of `content` from `from`, or npos: a plain walk, as the set search
// tries each character of the content against the set in turn.
std::size_t findBreak(std::string_view content, std::size_t from) {
  for (auto at = from; at < content.size(); ++at) {
    if (isBreak(content[at])) return at;
  }
  return std::string_view::npos;
}

// The last line break of `content` up to `last`, or npos.
std::size_t findLastBreak(std::string_view content, std::size_t last) {
  if (content.empty()) return std::string_view::npos;
  for (auto at = std::min(last, content.size() - 1) + 1; at-- > 0;) {
    if (isBreak(content[at])) return at;
  }
  return std::string_view::npos;
}

// The columns a character takes in a monospaced font, or more: a cluster is counted as the
// sum of its characters (but the emoji a joiner or a skin tone joins in one glyph), so that a
// vowel jamo drawn alone after a cut is not counted narrower than it draws.
std::size_t columnsOf(char32_t code) {
  constexpr std::size_t kTabColumns = 8;
  if (code == U'\t') return kTabColumns;
  const auto value = static_cast<utf8proc_int32_t>(code);
  if (const auto width = utf8proc_charwidth(value); width > 0) {
    return static_cast<std::size_t>(width);
  }
  switch (utf8proc_category(value)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CC:
      return 0;
    default:
      // A letter the width tables count as joined to the one before, drawn alone.
      return 2;
  }
}

// Where the rows of `text`, a line as the engine is given it, end: after at most about
// `ArtifactDisplayText::maxRowColumns` columns or `maxRowUnits` units, at a break between
// clusters, after the last space within the row's last eighth if there is one.
std::vector<std::size_t> rowEnds(std::u16string_view text) {
  constexpr auto maxColumns = ArtifactDisplayText::maxRowColumns;
  constexpr auto maxUnits = ArtifactDisplayText::maxRowUnits;
  // A code point but the tab takes at most two columns, and at least one unit.
  if (text.size() * 2 <= maxColumns && text.find(u'\t') == std::u16string_view::npos) {
    return {text.size()};
  }
  std::vector<std::size_t> ends;
  std::size_t rowStart = 0;
  std::size_t columns = 0;
  // The break after the row's last space, none while it is not past the row's start, and the
  // columns up to it.
  std::size_t afterSpace = 0;
  std::size_t columnsToSpace = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  // Whether the character before is a zero-width joiner.
  bool joined = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, units] = platform::codePointAt(text, at);
    const auto value = static_cast<utf8proc_int32_t>(code);
    // Two printable ASCII characters are two clusters without a look-up; the state the rules
    // would leave is the class of the one before, which a fresh state takes from it.
    const bool asciiPair = isPrintableAscii(previous) && isPrintableAscii(value);
    if (asciiPair) state = UTF8PROC_BOUNDCLASS_START;
    const bool startsCluster =
        asciiPair || previous < 0 || utf8proc_grapheme_break_stateful(previous, value, &state);
    previous = value;
    if (startsCluster && at > rowStart) {
      if (columns >= maxColumns || at - rowStart >= maxUnits) {
        const bool takesSpace = afterSpace > rowStart && columns - columnsToSpace <= maxColumns / 8;
        const auto end = takesSpace ? afterSpace : at;
        columns = takesSpace ? columns - columnsToSpace : 0;
        ends.push_back(end);
        rowStart = end;
      }
      if (text[at - 1] == u' ') {
        afterSpace = at;
        columnsToSpace = columns;
      }
    }
    // A cluster takes a column at least; an emoji joined to the one before, or a skin tone,
    // is drawn in its glyph.
    const bool isSkinTone = code >= U'\U0001F3FB' && code <= U'\U0001F3FF';
    const bool joinsEmoji = !startsCluster && (joined || isSkinTone);
    columns += asciiPair     ? 1
               : joinsEmoji ? 0
                            : std::max<std::size_t>(columnsOf(code), startsCluster ? 1 : 0);
    joined = code == U'\u200D';
    at += units;
  }
  ends.push_back(text.size());
  return ends;
}

// Where the break that `start`, a line's start past 0, follows begins.
std::size_t breakBefore(std::string_view content, std::size_t start) {
  return start >= 2 && content[start - 1] == '\n' && content[start - 2] == '\r' ? start - 2
                                                                               : start - 1;
}

// The start of the line before the one at `start`, which is past 0.
std::size_t previousLineStart(std::string_view content, std::size_t start) {
  const auto breakStart = breakBefore(content, start);
  if (breakStart == 0) return 0;
  // A carriage return found walking back is a lone one: a line feed after it would be found
  // first.
  const auto previousBreak = findLastBreak(content, breakStart - 1);
  return previousBreak == std::string_view::npos ? 0 : previousBreak + 1;
}

// How the line feed-ended line that holds `position` is coloured as a diff: a carriage return
// is part of that line.
std::optional<ArtifactDiffLineKind> diffKindAt(std::string_view content, std::size_t position) {
  const auto start = position == 0 ? 0 : content.rfind('\n', position - 1) + 1;
  const auto end = std::min(content.find('\n', position), content.size());
  return artifactDiffLineKind(content.substr(start, end - start));
}

}  // namespace

ArtifactDisplayText::ArtifactDisplayText(std::string_view content) {
  const Budget half{maxShownLines / 2, maxShownBytes / 2};
  const auto headEnd = appendLines(content, 0, half);
  if (!headEnd) return;
  // Walk back from the end over as many lines as the other half takes.
  auto tailStart = findLastBreak(content, std::string_view::npos);
  tailStart = tailStart == std::string_view::npos ? 0 : tailStart + 1;
  Budget tail = half;
  for (auto start = tailStart; start >= *headEnd;) {
    const auto length = std::min(findBreak(content, start), content.size()) - start;
    const auto bytes = std::min(length, maxLineBytes) + 1;
    if (tail.lines == 0 || tail.bytes < bytes) break;
    tail.lines -= 1;
    tail.bytes -= bytes;
    tailStart = start;
    start = previousLineStart(content, start);
  }
  if (tailStart > *headEnd) appendGap(content, *headEnd, tailStart);
  appendLines(content, std::max(tailStart, *headEnd), {content.size() + 1, content.size() + 1});
}

std::optional<std::size_t> ArtifactDisplayText::appendLines(std::string_view content,
                                                            std::size_t start, Budget budget) {
  // A diff colours what its line feeds end; a text document breaks them at carriage returns too.
  auto kind = diffKindAt(content, start);
  for (;;) {
    if (budget.lines == 0 || budget.bytes == 0) return start;
    const auto lineBreak = findBreak(content, start);
    const auto shown = appendLine(content, start, std::min(lineBreak, content.size()), kind);
    budget.lines -= 1;
    budget.bytes -= std::min(budget.bytes, shown + 1);
    if (lineBreak == std::string_view::npos) return std::nullopt;
    start = lineBreak + 1;
    if (content[lineBreak] == '\r' && start < content.size() && content[start] == '\n') ++start;
    if (content[start - 1] == '\n') kind = diffKindAt(content, start);
  }
}

void ArtifactDisplayText::appendGap(std::string_view content, std::size_t start,
                                    std::size_t end) {
  std::size_t lines = 0;
  for (auto index = start; index < end; ++index) {
    const bool loneReturn = content[index] == '\r' &&
                            (index + 1 == content.size() || content[index + 1] != '\n');
    if (content[index] == '\n' || loneReturn) ++lines;
  }
  if (!lines_.empty()) text_.push_back(u'\n');
  const auto textStart = text_.size();
  text_ += u"\u2026 (";
  appendNumber(text_, lines);
  text_ += lines == 1 ? u" line, " : u" lines, ";
  appendNumber(text_, end - start);
  text_ += u" bytes left out; Copy copies the whole output)";
  lines_.push_back({textStart, 0, text_.size(), start, 0, breakBefore(content, end), {}});
}

std::size_t ArtifactDisplayText::appendLine(std::string_view content, std::size_t start,
                                            std::size_t end,
                                            std::optional<ArtifactDiffLineKind> kind) {
  const auto line = content.substr(start, end - start);
  const auto shown = cutBefore(line, maxLineBytes);
  std::u16string units;
  appendUtf16(units, line.substr(0, shown));
  // As many units as the content's, so that every position names the same character.
  const auto prepared = chat::engineText(units);
  std::size_t rowStart = 0;
  std::size_t rowByte = 0;
  for (const auto rowEnd : rowEnds(prepared)) {
    if (!lines_.empty()) text_.push_back(u'\n');
    const auto textStart = text_.size();
    text_.append(prepared, rowStart, rowEnd - rowStart);
    const bool isLast = rowEnd == prepared.size();
    const auto rowBytes =
        isLast ? shown - rowByte
               : bytesOfUnits(line.substr(rowByte, shown - rowByte), rowEnd - rowStart);
    if (isLast && shown < line.size()) text_ += note(line.size() - shown);
    lines_.push_back({textStart, rowEnd - rowStart, text_.size(), start + rowByte, rowBytes,
                      isLast ? end : start + rowByte + rowBytes, kind});
    rowStart = rowEnd;
    rowByte += rowBytes;
  }
  return shown;
}

std::vector<ArtifactDiffLine> ArtifactDisplayText::diffLines() const {
  std::vector<ArtifactDiffLine> coloured;
  for (const auto& line : lines_) {
    if (!line.kind || line.textEnd == line.textStart) continue;
    coloured.push_back({line.textStart, line.textEnd - line.textStart, *line.kind});
  }
  return coloured;
}

std::size_t ArtifactDisplayText::contentOffset(std::string_view content,
                                               std::size_t position) const {
  const auto after =
      std::upper_bound(lines_.begin(), lines_.end(), position,
                       [](std::size_t value, const Line& line) { return value < line.textStart; });
  if (after == lines_.begin()) return 0;
  const auto& line = *std::prev(after);
  const auto offset = position - line.textStart;
  if (offset > line.shownUnits) return line.contentEnd;
  return line.contentStart +
         bytesOfUnits(content.substr(line.contentStart, line.shownBytes), offset);
}

std::string_view ArtifactDisplayText::contentBetween(std::string_view content, std::size_t from,
                                                     std::size_t to) const {
  const auto start = std::min(contentOffset(content, from), content.size());
  const auto end = std::min(contentOffset(content, to), content.size());
  if (end <= start) return {};
  return content.substr(start, end - start);
}

}  // namespace brivel::app
