#include "app/core/shown_title.hpp"

#include <utf8proc.h>

namespace brivel::app {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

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
  const auto length = shownLength(title, maxCharacters);
  if (length == title.size()) return std::string(title);
  std::string shown(title.substr(0, length));
  shown += kEllipsis;
  return shown;
}

}  // namespace brivel::app
