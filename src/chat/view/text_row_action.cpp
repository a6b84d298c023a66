#include "chat/view/text_row_action.hpp"

#include <algorithm>
#include <cctype>

namespace brivel::chat {
namespace {

std::string lowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// The bytes behind %XX escapes; none when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '%') {
      bytes.push_back(text[index]);
      continue;
    }
    if (index + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[index + 1]);
    const int low = hexValue(text[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    index += 2;
  }
  return bytes;
}

// Everything but the unreserved characters escaped, so no byte of a value can be read as a
// separator by the mail program, whichever way it splits the link.
std::string percentEncoded(std::string_view bytes, std::string_view alsoKept = {}) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    const bool isKept = std::isalnum(byte) != 0 ||
                        std::string_view("-._~").find(character) != std::string_view::npos ||
                        alsoKept.find(character) != std::string_view::npos;
    if (isKept) {
      text.push_back(character);
      continue;
    }
    text.push_back('%');
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// A mail link cut down to its addresses, subject and body. Mail programs take further fields
// from the query: "attach" (or "attachment") adds a local file to the message, and cc, bcc
// and headers add recipients the user may not notice, so a link in model output could mail
// out the user's keys.
std::optional<std::string> mailLinkToOpen(std::string_view rest) {
  rest = rest.substr(0, rest.find('#'));
  const auto queryStart = rest.find('?');
  const auto address = percentDecoded(rest.substr(0, queryStart));
  // An escaped "?" or "&" in the address could be decoded into a query of its own.
  const auto isUnsafeInAddress = [](char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte <= 0x20 || byte == 0x7F ||
           std::string_view("?&#%\\\"<>").find(character) != std::string_view::npos;
  };
  if (!address || address->empty() ||
      std::any_of(address->begin(), address->end(), isUnsafeInAddress)) {
    return std::nullopt;
  }
  std::string link = "mailto:" + percentEncoded(*address, "@,!$'*+=:;");
  if (queryStart == std::string_view::npos) return link;
  auto query = rest.substr(queryStart + 1);
  char separator = '?';
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto field = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const auto equals = field.find('=');
    const auto name = lowercased(field.substr(0, equals));
    if (name != "subject" && name != "body") continue;
    const auto value = percentDecoded(equals == std::string_view::npos ? std::string_view()
                                                                       : field.substr(equals + 1));
    if (!value) return std::nullopt;
    link.push_back(separator);
    link += name + "=" + percentEncoded(*value);
    separator = '&';
  }
  return link;
}

}  // namespace

std::optional<std::string> transcriptURLToOpen(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto scheme = lowercased(url.substr(0, colon));
  const auto rest = url.substr(colon + 1);
  if (scheme == "mailto") return mailLinkToOpen(rest);
  const bool web = scheme == "http" || scheme == "https";
  if (!web || rest.size() <= 2 || rest.substr(0, 2) != "//") return std::nullopt;
  return std::string(url);
}

}  // namespace brivel::chat
