/*
 * Maps a selection in the displayed text back to the text that copying it should yield, and
 * compares contents for equality. Ranges count UTF-16 units of the attributed text, while the
 * plain text is UTF-8 and indexed by byte, so the two meet only at the stored offsets of a held
 * message. Line breaks that exist only in the display are left out of the copy.
 */
#include "chat/markdown/text_content.hpp"

#include <algorithm>

#include "chat/text/markdown_table_layout.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

std::u16string selectedDisplayText(const AttributedString& string, TextRange range) {
  std::u16string result;
  for (const auto& run : string.runs(range)) {
    const auto characters = std::u16string_view(string.text()).substr(
        static_cast<std::size_t>(run.range.location), static_cast<std::size_t>(run.range.length));
    // A table is a single character on display, so it copies as its tab-separated text, set on
    // lines of its own unless a line break is already there.
    if (characters.size() == 1 && characters[0] == kObjectReplacementCharacter && run.attributes.markdownTable) {
      if (!result.empty() && result.back() != u'\n') result.push_back(u'\n');
      result += toUtf16(run.attributes.markdownTable->tsvText());
      if (run.range.end() < range.end() && string.at(run.range.end()) != u'\n') result.push_back(u'\n');
      continue;
    }
    for (const char16_t c : characters) {
      // Other placeholders, such as a rule or the room beside a code span, only reserve space and
      // copy as nothing.
      if (c != kObjectReplacementCharacter) result.push_back(c);
    }
  }
  return result;
}

}  // namespace

std::optional<std::string> TextContent::selectedText(TextRange range) const {
  const auto& string = *attributedText;
  const int size = string.length();
  if (range.location == TextRange::kNotFound || range.length <= 0 || range.location < 0) {
    return std::nullopt;
  }
  if (range.location >= size) return std::nullopt;
  // The note goes as one piece: it copies as the text it stands for.
  if (held && range.end() > held->noteStart) {
    std::string text;
    if (range.location < held->noteStart) {
      const TextRange shown{range.location, held->noteStart - range.location};
      auto display = selectedDisplayText(string, shown);
      // The line break the renderer ends the shown part with is not the prompt's own.
      const auto restStart = std::min(held->restStart, plainText.size());
      // With "abcd" held after "ab", the display reads "ab", a line break and the note; dropping
      // that break makes the copy "abcd" again.
      if (!display.empty() && display.back() == u'\n' &&
          (restStart == 0 || plainText[restStart - 1] != '\n')) {
        display.pop_back();
      }
      text = toUtf8(display);
    }
    return text + plainText.substr(std::min(held->restStart, plainText.size()));
  }
  int length = std::min(range.length, size - range.location);
  // The same for a display that ends in a break the message lacks: "Hi" shown with one copies as
  // "Hi", and selecting just the break yields nothing.
  if (range.location + length == size && string.at(size - 1) == u'\n' &&
      (plainText.empty() || plainText.back() != '\n')) {
    length -= 1;
  }
  if (length <= 0) return std::nullopt;
  const auto text = selectedDisplayText(string, {range.location, length});
  if (text.empty()) return std::nullopt;
  return toUtf8(text);
}

bool TextContent::operator==(const TextContent& other) const {
  return role == other.role && plainText == other.plainText &&
         (attributedText == other.attributedText || *attributedText == *other.attributedText) &&
         textLayout == other.textLayout && entities == other.entities && style == other.style &&
         isStreaming == other.isStreaming && held == other.held;
}

}  // namespace brivel::chat
