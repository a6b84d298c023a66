#include "platform/json_string_escape.hpp"

#include <optional>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;
constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::size_t kUnicodeEscapeLength = 6;  // \uXXXX

// Moves text on only when all four digits are good. Each digit shifts the value up four bits, so
// "00e9" gives 0xE9.
std::optional<char32_t> takeHexQuad(std::string_view& text) {
  if (text.size() < 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) {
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

bool isSurrogate(char32_t value) {
  return value >= kHighSurrogateFirst && value <= kLowSurrogateLast;
}

// The surrogate a \uXXXX escape at the start of `text` stands for, if it is one.
std::optional<char32_t> surrogateEscapeAt(std::string_view text) {
  if (!text.starts_with("\\u")) return std::nullopt;
  text.remove_prefix(2);
  const auto value = takeHexQuad(text);
  if (!value || !isSurrogate(*value)) return std::nullopt;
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
  // Low halves were refused above, so only a high half gets past this test to the pair code below.
  if (*first < kHighSurrogateFirst || *first >= kLowSurrogateFirst) {
    appendUtf8(out, *first);
    return true;
  }
  if (!text.starts_with("\\u")) return false;
  text.remove_prefix(2);
  const auto second = takeHexQuad(text);
  if (!second || *second < kLowSurrogateFirst || *second > kLowSurrogateLast) return false;
  appendUtf8(out,
             0x10000 + ((*first - kHighSurrogateFirst) << 10U) + (*second - kLowSurrogateFirst));
  return true;
}

std::optional<std::string> replacingLoneSurrogateEscapes(std::string_view json) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t index = json.find('\\');
  while (index != std::string_view::npos) {
    const auto rest = json.substr(index);
    const auto first = surrogateEscapeAt(rest);
    if (!first) {
      // Any other escape, an escaped backslash included, is two bytes the parser judges.
      index = json.find('\\', index + 2);
      continue;
    }
    if (*first < kLowSurrogateFirst) {
      // The substr cannot throw, since first proves that six bytes are there. When no low half
      // follows, only this escape is replaced and the next is judged afresh, so a high half before
      // a full pair leaves that pair whole.
      const auto second = surrogateEscapeAt(rest.substr(kUnicodeEscapeLength));
      if (second && *second >= kLowSurrogateFirst) {
        index = json.find('\\', index + 2 * kUnicodeEscapeLength);
        continue;
      }
    }
    // Made at the first lone half. The replacement is six bytes long like the escape it replaces,
    // so the reserved size is exactly enough.
    if (!out) out.emplace().reserve(json.size());
    out->append(json.substr(copied, index - copied));
    out->append(kReplacementEscape);
    copied = index + kUnicodeEscapeLength;
    index = json.find('\\', copied);
  }
  if (out) out->append(json.substr(copied));
  return out;
}

}  // namespace brivel::platform
