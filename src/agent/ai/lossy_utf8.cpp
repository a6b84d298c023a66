/*
 * Turns arbitrary bytes into valid UTF-8 text, copying well-formed input whole and otherwise
 * rebuilding it one sequence at a time.
 */
#include "agent/ai/lossy_utf8.hpp"

#include <cstddef>

#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {


}  // namespace

std::string decodeUTF8Lossy(std::string_view bytes) {
  if (platform::isValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + platform::kUtf8ReplacementCharacter.size());
  while (!bytes.empty()) {
    const auto sequence = platform::scanUtf8Sequence(bytes);
    if (sequence.isWellFormed) {
      text.append(bytes.substr(0, sequence.length));
    } else {
      text.append(platform::kUtf8ReplacementCharacter);
    }
    // Good and bad sequences alike advance by their scanned length, which must never be zero or
    // the loop would not end.
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

}  // namespace brivel::agent
