#include "platform/json_string_escape.hpp"

#include <optional>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;

std::optional<char32_t> takeHexQuad(std::string_view& text) {
  if (text.size() < 4) return std::nullopt;
  char32_t value = 0;
  for (int index = 0; index < 4; ++index) {
    const char c = text[index];
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4U) | digit;
  }
  text.remove_prefix(4);
  return value;
}

}  // namespace

bool appendJsonEscape(std::string_view& text, std::string& out) {
  if (text.empty()) return false;
  const char kind = text.front();
  text.remove_prefix(1);
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      out.push_back(kind);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  const auto first = takeHexQuad(text);
  if (!first || (*first >= kLowSurrogateFirst && *first <= kLowSurrogateLast)) return false;
  if (*first < kHighSurrogateFirst || *first >= kLowSurrogateFirst) {
    appendUtf8(out, *first);
    return true;
  }
  if (!text.starts_with("\\u")) return false;
  text.remove_prefix(2);
  const auto second = takeHexQuad(text);
  if (!second || *second < kLowSurrogateFirst || *second > kLowSurrogateLast) return false;
  appendUtf8(out, 0x10000 + ((*first - kHighSurrogateFirst) << 10U) + (*second - kLowSurrogateFirst));
  return true;
}

}  // namespace brivel::platform
