/*
 * Assembles a reply's head from lines fed in the order they arrive. A status line starts a fresh
 * head, field lines append to it, and a blank line either discards an interim head or returns the
 * final one, after which the parser ignores its input.
 */
#include "platform/http/http_response_head_parser.hpp"

#include <charconv>
#include <string>

namespace brivel::platform {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// "HTTP/1.1 200 OK" and "HTTP/2 200" both carry the code after the first space.
int parseStatus(std::string_view statusLine) {
  // A space at the very end leaves an empty code, which from_chars rejects, so the status is 0.
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  const auto codeText = statusLine.substr(space + 1, 3);
  int status = 0;
  const auto [end, error] =
      std::from_chars(codeText.data(), codeText.data() + codeText.size(), status);
  // All the characters taken must be digits: "2x0" stops after the 2 and gives 0.
  if (error != std::errc() || end != codeText.data() + codeText.size()) return 0;
  return status;
}

bool isInterimStatus(int status) { return status >= 100 && status < 200; }

}  // namespace

std::optional<HttpResponseHead> HttpResponseHeadParser::addLine(std::string_view line) {
  if (isComplete_) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    head_ = HttpResponseHead{.status = parseStatus(line), .headers = {}};
    return std::nullopt;
  }
  // Must come before the folding test, since front() on an empty view is undefined.
  if (line.empty()) {
    if (isInterimStatus(head_.status)) {
      // Drops the interim fields too, so those of a 103 do not mix into the final head.
      head_ = {};
      return std::nullopt;
    }
    isComplete_ = true;
    return head_;
  }
  // An obsolete folded line continues the previous field's value.
  if (line.front() == ' ' || line.front() == '\t') {
    if (!head_.headers.empty()) {
      auto& value = head_.headers.back().value;
      const auto continuation = trimBlanks(line);
      // The pieces join with one space: "a" followed by "   b" becomes "a b".
      if (!value.empty() && !continuation.empty()) value += ' ';
      value += continuation;
    }
    return std::nullopt;
  }
  // Only the first colon separates, so a value such as "host:80" keeps its own.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  head_.headers.push_back(HttpHeader{.name = std::string(line.substr(0, colon)),
                                     .value = std::string(trimBlanks(line.substr(colon + 1)))});
  return std::nullopt;
}

}  // namespace brivel::platform
