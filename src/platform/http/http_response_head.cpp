/*
 * Searches a reply's stored header fields in order.
 */
#include "platform/http/http_response_head.hpp"

#include "platform/unicode_case.hpp"

namespace brivel::platform {

std::optional<std::string_view> HttpResponseHead::headerValue(std::string_view name) const {
  for (const auto& header : headers) {
    // The view points into this head's string, so the head must outlive it.
    if (equalsIgnoringAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

}  // namespace brivel::platform
