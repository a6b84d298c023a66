/*
 * Cleans a pasted key in a fixed order: outer white space, then a bearer prefix, then one pair of
 * equal quotes. Each step only narrows a view into the caller's text, and the one copy is made on
 * return.
 */
#include "app/core/sanitize_pasted_key.hpp"

#include <cctype>

#include "platform/unicode_text.hpp"

namespace brivel::app {
namespace {

constexpr std::string_view kBearerPrefix = "bearer ";

bool startsWithBearer(std::string_view text) {
  if (text.size() < kBearerPrefix.size()) return false;
  for (std::size_t index = 0; index < kBearerPrefix.size(); ++index) {
    // Bytes above 127 can be negative as plain char, which std::tolower does not accept, hence the
    // cast.
    const auto lowered = std::tolower(static_cast<unsigned char>(text[index]));
    if (lowered != kBearerPrefix[index]) return false;
  }
  return true;
}

bool isQuote(std::string_view character) { return character == "\"" || character == "'"; }

}  // namespace

std::string sanitizePastedKey(std::string_view raw) {
  std::string_view text = platform::trimWhitespace(raw);
  if (startsWithBearer(text)) {
    text = platform::trimHorizontalWhitespace(text.substr(kBearerPrefix.size()));
  }
  // Characters here are user-perceived ones: a quote followed by a combining mark is no quote.
  const auto count = platform::countGraphemes(text);
  // A lone quote is its own first and last character, so a pair takes at least two.
  if (count > 1) {
    const auto first = text.substr(0, platform::graphemePrefixLength(text, 1));
    const auto last = text.substr(platform::graphemePrefixLength(text, count - 1));
    if (first == last && isQuote(first)) text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

}  // namespace brivel::app
