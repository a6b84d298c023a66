/*
 * Recognises an overflow by fixed phrases in the error text, then reads the counts that follow
 * certain phrases. The forms are tried in order and the first match decides. Both the matching and
 * the reading of counts rest on endOfPhrase.
 */
#include "agent/ai/context_overflow_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace brivel::agent {
namespace {

char lowerAscii(char character) {
  // The cast is needed because tolower is undefined for negative char values, which bytes outside
  // ASCII can have.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
}

// Where the first occurrence of `phrase` (given in lower case) ends in `text`, matched in any
// letter case.
std::optional<std::size_t> endOfPhrase(std::string_view text, std::string_view phrase) {
  const auto found = std::search(text.begin(), text.end(), phrase.begin(), phrase.end(),
                                 [](char left, char right) { return lowerAscii(left) == right; });
  if (found == text.end()) return std::nullopt;
  return static_cast<std::size_t>(found - text.begin()) + phrase.size();
}

bool containsPhrase(std::string_view text, std::string_view phrase) {
  return endOfPhrase(text, phrase).has_value();
}

// The count written right after `phrase`, past blanks, a colon or an opening parenthesis:
// "count (123)" and "long: 123" alike.
std::optional<int64_t> countAfter(std::string_view text, std::string_view phrase) {
  const auto end = endOfPhrase(text, phrase);
  if (!end) return std::nullopt;
  auto rest = text.substr(*end);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':' || rest.front() == '(')) {
    rest.remove_prefix(1);
  }
  // Requiring a digit also rejects a minus sign, which from_chars would accept.
  if (rest.empty() || std::isdigit(static_cast<unsigned char>(rest.front())) == 0) {
    return std::nullopt;
  }
  int64_t count = 0;
  // Parsing stops at the first non-digit, so "8192 tokens" gives 8192.
  const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), count);
  if (parsed.ec != std::errc()) return std::nullopt;
  return count;
}

}  // namespace

std::optional<AgentError> contextOverflowFromErrorText(std::string_view text) {
  if (containsPhrase(text, "prompt is too long")) {
    // "prompt is too long: 210000 tokens > 200000 maximum" gives 210000 used and a limit of
    // 200000.
    return AgentError::contextOverflow(countAfter(text, "prompt is too long"),
                                       countAfter(text, "tokens >"));
  }
  if (containsPhrase(text, "maximum context length is")) {
    auto used = countAfter(text, "resulted in");
    // Tried only when no readable count follows "resulted in".
    if (!used) used = countAfter(text, "you requested");
    return AgentError::contextOverflow(used, countAfter(text, "maximum context length is"));
  }
  if (containsPhrase(text, "exceeds the maximum number of tokens allowed")) {
    return AgentError::contextOverflow(countAfter(text, "input token count"),
                                       countAfter(text, "number of tokens allowed"));
  }
  // Tested last because a text with this code may also match a form above that gives counts, which
  // would be lost here.
  if (containsPhrase(text, "context_length_exceeded") ||
      containsPhrase(text, "exceeds the context window")) {
    return AgentError::contextOverflow(std::nullopt, std::nullopt);
  }
  return std::nullopt;
}

}  // namespace brivel::agent
