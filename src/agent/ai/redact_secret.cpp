/*
 * Masks a credential in two passes: whole occurrences from left to right, then a cut-off start of
 * it at the very end of the text.
 */
#include "agent/ai/redact_secret.hpp"

#include <algorithm>

namespace brivel::agent {
namespace {

// Shorter tails are too likely to be ordinary text that merely resembles a key's start.
constexpr std::size_t kShortestRedactedSecretTail = 4;

}  // namespace

std::string redactSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
  for (auto found = text.find(secret); found != std::string_view::npos;
       found = text.find(secret, position)) {
    result.append(text.substr(position, found - position));
    result.append(kRedactionMark);
    position = found + secret.size();
  }
  auto rest = text.substr(position);
  // A full-length match would already have been replaced, hence one byte less; the early return
  // for an empty secret keeps the subtraction from wrapping.
  const auto longestTail = std::min(rest.size(), secret.size() - 1);
  // The longest start is tried first so that none of it stays visible: with secret "key-12345" and
  // rest "bad key-12", lengths 8 and 7 fail and 6 matches, giving "bad [REDACTED]".
  for (auto length = longestTail; length >= kShortestRedactedSecretTail; --length) {
    if (rest.substr(rest.size() - length) == secret.substr(0, length)) {
      result.append(rest.substr(0, rest.size() - length));
      result.append(kRedactionMark);
      return result;
    }
  }
  result.append(rest);
  return result;
}

}  // namespace brivel::agent
