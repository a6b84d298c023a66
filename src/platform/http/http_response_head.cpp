#include "platform/http/http_response_head.hpp"

#include <algorithm>

namespace brivel::platform {
namespace {

char lowerAscii(char character) {
  return character >= 'A' && character <= 'Z' ? char(character - 'A' + 'a') : character;
}

bool equalsCaseless(std::string_view left, std::string_view right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

}  // namespace

std::optional<std::string_view> HttpResponseHead::headerValue(std::string_view name) const {
  for (const auto& header : headers) {
    if (equalsCaseless(header.name, name)) return header.value;
  }
  return std::nullopt;
}

}  // namespace brivel::platform
