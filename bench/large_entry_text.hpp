#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::bench {

/// The size of a large entry: a pasted log or file of megabytes.
constexpr std::size_t kLargeEntryBytes = 4'200'000;

/// 4.2 MB of text in lines of about `lineBytes` bytes (one line for 0), each word taken from
/// `words` by a pseudo-random walk and each line numbered, so that no two lines are alike (alike
/// lines would come from the layout's paragraph cache, as a pasted file's do not).
inline std::string largeEntryText(const std::vector<std::string_view>& words,
                                  std::size_t lineBytes) {
  std::string text;
  text.reserve(kLargeEntryBytes + 64);
  std::size_t lineStart = 0;
  uint32_t state = 12'345;
  int64_t line = 0;
  while (text.size() < kLargeEntryBytes) {
    if (text.size() == lineStart) text += std::to_string(++line) + ": ";
    state = state * 1'664'525u + 1'013'904'223u;
    text += words[(state >> 16) % words.size()];
    text += ' ';
    if (lineBytes != 0 && text.size() - lineStart >= lineBytes) {
      text += '\n';
      lineStart = text.size();
    }
  }
  return text;
}

/// Words of a build log, for large entries of Latin text.
inline const std::vector<std::string_view>& latinLogWords() {
  static const std::vector<std::string_view> words{
      "lorem", "ipsum", "dolor", "sit",  "amet", "build", "failed", "at",    "line",  "warning:",
      "the",   "value", "of",    "x",    "is",   "null",  "retry",  "after", "0.25s", "(errno=11)"};
  return words;
}

}  // namespace brivel::bench
