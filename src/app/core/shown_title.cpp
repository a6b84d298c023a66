#include "app/core/shown_title.hpp"

#include <utf8proc.h>

#include <utility>

#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

/// The characters a row shows of `title`, and whether they are the whole of it.
std::pair<std::string, bool> shownStart(std::string_view title, std::size_t maxCharacters) {
  // Characters that draw nothing are left out before the count, so a title that opens with a
  // run of zero-width characters still shows its words. They are read no further than the
  // shown characters could be, so a title of nothing else costs no more than a long one.
  const auto readBound = maxCharacters * ShownTitle::kMaxScalarsPerCharacter * 4;
  std::string shown;
  std::size_t characters = 0;
  std::size_t offset = 0;
  while (offset < title.size()) {
    if (offset >= readBound || characters == maxCharacters) break;
    const auto rest = title.substr(offset);
    const auto characterLength = ShownTitle::shownLength(rest, 1);
    const auto character = rest.substr(0, characterLength);
    // Only a character at its scalar bound can go on past it.
    const bool isWhole =
        platform::countScalars(character) < ShownTitle::kMaxScalarsPerCharacter ||
        platform::firstGraphemeLength(rest, characterLength + 4) <= characterLength;
    if (!platform::drawsNothing(character)) {
      shown += character;
      ++characters;
    }
    offset += characterLength;
    // A character cut at its scalar bound ends the text.
    if (!isWhole) break;
  }
  return {std::move(shown), offset == title.size()};
}

}  // namespace

std::size_t ShownTitle::shownLength(std::string_view title, std::size_t maxCharacters) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(title.data());
  std::size_t characters = 0;
  std::size_t scalarsInCharacter = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  std::size_t offset = 0;
  while (offset < title.size()) {
    utf8proc_int32_t codePoint = 0;
    const auto length = utf8proc_iterate(
        bytes + offset, static_cast<utf8proc_ssize_t>(title.size() - offset), &codePoint);
    const bool isValid = length > 0;
    const bool startsCharacter =
        previous < 0 || !isValid || utf8proc_grapheme_break_stateful(previous, codePoint, &state);
    if (startsCharacter) {
      if (characters == maxCharacters) break;
      ++characters;
      scalarsInCharacter = 0;
    }
    if (++scalarsInCharacter > kMaxScalarsPerCharacter) break;
    previous = isValid ? codePoint : -1;
    if (!isValid) state = 0;
    offset += isValid ? static_cast<std::size_t>(length) : 1;
  }
  return offset;
}

std::string ShownTitle::of(std::string_view title, std::size_t maxCharacters) {
  auto [shown, isWhole] = shownStart(title, maxCharacters);
  if (!isWhole) shown += kEllipsis;
  return shown;
}

std::string ShownTitle::startOf(std::string_view title, std::size_t maxCharacters) {
  return shownStart(title, maxCharacters).first;
}

}  // namespace brivel::app
