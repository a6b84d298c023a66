/*
 * Finds the clickable ranges of a rendered text. Runs that carry a link destination come first,
 * kept only if the destination passes as a URL; then the plain text is scanned for bare addresses,
 * and those that overlap no link are added. The merged list is sorted, and collectEntities also
 * underlines its URL ranges in the caller's string. Ranges count UTF-16 units, while the URL
 * values are UTF-8.
 */
#include "chat/markdown/text_entity.hpp"

#include <algorithm>
#include <array>

#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

// linkURL passes one byte at a time, so the bytes of a non-ASCII UTF-8 character, all 0x80 or
// above, get through.
bool isForbiddenInURL(char32_t c) {
  return c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' ||
         c == '|' || c == '\\' || c == '^' || c == '`';
}

// Characters that end a detected address: spaces, controls, quotes and angle brackets, and the
// placeholders that stand for drawn objects.
bool endsDetectedURL(char16_t c) {
  return c <= 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == u'"' || c == u'\uFFFC' ||
         c == 0x00A0 || c == 0x2028 || c == 0x2029 || c == 0x3000;
}

bool isTrailingPunctuation(char16_t c) {
  return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' ||
         c == u')' || c == u'\'' || c == u']' || c == u'*' || c == u'_';
}

bool isWordCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Folds only the text, so `prefix` must be given in lower case.
bool startsWithIgnoringCase(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
  if (at + prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[at + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> linkURL(std::string_view destination) {
  if (destination.empty()) return std::nullopt;
  for (const char c : destination) {
    if (isForbiddenInURL(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(destination);
}

std::vector<TextEntity> rawURLEntities(std::u16string_view text) {
  static constexpr std::array<std::u16string_view, 4> kPrefixes = {u"https://", u"http://",
                                                                   u"mailto:", u"www."};
  std::vector<TextEntity> entities;
  std::size_t index = 0;
  while (index < text.size()) {
    const bool atWordStart = index == 0 || !isWordCharacter(text[index - 1]);
    const auto prefix = std::find_if(kPrefixes.begin(), kPrefixes.end(), [&](auto candidate) {
      return atWordStart && startsWithIgnoringCase(text, index, candidate);
    });
    if (prefix == kPrefixes.end()) {
      ++index;
      continue;
    }
    // For "mailto:x)." the end runs to 10, then steps back over the punctuation to 8; it never
    // steps into the prefix.
    auto end = index + prefix->size();
    while (end < text.size() && !endsDetectedURL(text[end])) ++end;
    while (end > index + prefix->size() && isTrailingPunctuation(text[end - 1])) --end;
    if (end == index + prefix->size()) {
      index = end;
      continue;
    }
    auto url = toUtf8(text.substr(index, end - index));
    // Only the value gains a scheme; the range still covers just the text shown.
    if (*prefix == u"www.") url = "http://" + url;
    entities.push_back({{static_cast<int>(index), static_cast<int>(end - index)},
                        TextEntity::Kind::url,
                        std::move(url)});
    index = end;
  }
  return entities;
}

std::vector<TextEntity> renderedEntities(const AttributedString& string) {
  std::vector<TextEntity> links;
  for (const auto& range : string.rangesOf([](const TextAttributes& a) { return a.link; })) {
    const auto& destination = string.attributesAt(range.location).link;
    if (range.length < 1 || !destination) continue;
    // A refused destination leaves no link here, so an address in that run's text can still be
    // detected below.
    if (auto url = linkURL(*destination)) links.push_back({range, TextEntity::Kind::url, *url});
  }
  // Overlap is tested against `links` alone; detected addresses cannot overlap each other, as the
  // scan resumes where the last one ended.
  auto entities = links;
  for (auto& detected : rawURLEntities(string.text())) {
    const bool overlapsLink = std::any_of(links.begin(), links.end(), [&](const TextEntity& link) {
      return link.range.intersects(detected.range);
    });
    if (!overlapsLink) entities.push_back(std::move(detected));
  }
  std::stable_sort(entities.begin(), entities.end(), [](const TextEntity& a, const TextEntity& b) {
    if (a.range.location != b.range.location) return a.range.location < b.range.location;
    return a.range.length > b.range.length;
  });
  return entities;
}

std::vector<TextEntity> collectEntities(AttributedString& string) {
  auto entities = renderedEntities(string);
  // The list is complete before the string changes, and underlining moves no characters, so the
  // ranges stay valid.
  for (const auto& entity : entities) {
    if (entity.kind != TextEntity::Kind::url) continue;
    string.addAttributes(entity.range,
                         [](TextAttributes& attributes) { attributes.underline = true; });
  }
  return entities;
}

}  // namespace brivel::chat
