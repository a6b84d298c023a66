#include "agent/env/text_line_collector.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/env/split_lines.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kPlenty = 1 << 20;

// Feeds `text` in pieces of `pieceSize` bytes, stopping when the collector wants no more.
TextFileLines collect(std::string_view text, const TextLineWindow& window, std::size_t pieceSize) {
  TextLineCollector collector(window);
  for (std::size_t at = 0; at < text.size(); at += pieceSize) {
    if (!collector.append(text.substr(at, pieceSize))) break;
  }
  return collector.finish();
}

// The window as the read tool's own splitting of the whole text gives it.
TextFileLines expectedWindow(std::string_view text, int64_t firstLine, int64_t maxLines) {
  const auto lines = splitLines(text);
  TextFileLines expected;
  expected.lineCount = static_cast<int64_t>(lines.size());
  for (int64_t n = std::max<int64_t>(firstLine, 1);
       n <= expected.lineCount && n < std::max<int64_t>(firstLine, 1) + maxLines; ++n) {
    expected.lines.emplace_back(lines[static_cast<std::size_t>(n - 1)]);
  }
  return expected;
}

TEST(TextLineCollector, SplitsLikeTheReadToolWhateverThePieces) {
  const std::string texts[] = {"",       "\n",         "a",          "a\n",       "a\n\n",
                               "a\nb",   "a\r\nb\r\n", "\r\n\r\n",   "\n\nx\n\n", "one\ntwo\nthree\n"};
  for (const auto& text : texts) {
    for (int64_t first = -1; first <= 6; ++first) {
      for (int64_t count = 0; count <= 4; ++count) {
        for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
          SCOPED_TRACE(::testing::Message() << '"' << text << "\" first " << first << " count "
                                            << count << " pieces " << pieceSize);
          EXPECT_EQ(collect(text, {first, count, kPlenty, kPlenty}, pieceSize),
                    expectedWindow(text, first, count));
        }
      }
    }
  }
}

TEST(TextLineCollector, ReplacesIllFormedBytes) {
  const auto lines = collect("f\xFFo\n\xE2\x82\n", {1, 5, kPlenty, kPlenty}, 1);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"f\uFFFDo", "\uFFFD"}));
}

TEST(TextLineCollector, EndsTheWindowAtTheByteLimit) {
  // 4 + 4 bytes fit a limit of 9; the third line would pass it.
  const auto window = collect("aaaa\nbbbb\ncccc\ndd\n", {1, 10, 9, kPlenty}, 3);
  EXPECT_EQ(window.lines, (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_EQ(window.lineCount, 4);
  EXPECT_FALSE(window.isLastLineCut);
}

TEST(TextLineCollector, CutsALongFirstLineAtACharacterBoundary) {
  const struct {
    const char* name;
    std::string text;
    int64_t maxBytes;
    std::string kept;
  } cases[] = {
      {"ascii", "abcdef\nx\n", 4, "abcd"},
      {"cut inside a two-byte character", "ab\u00e9\u00e9\n", 3, "ab"},
      {"cut after a whole character", "ab\u00e9\u00e9\n", 4, "ab\u00e9"},
      {"cut inside a four-byte character", "\U0001F600\U0001F600", 6, "\U0001F600"},
  };
  for (const auto& c : cases) {
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{64}}) {
      SCOPED_TRACE(::testing::Message() << c.name << " pieces " << pieceSize);
      const auto window = collect(c.text, {1, 10, c.maxBytes, kPlenty}, pieceSize);
      EXPECT_EQ(window.lines, std::vector<std::string>{c.kept});
      EXPECT_TRUE(window.isLastLineCut);
      EXPECT_EQ(window.lineCount, static_cast<int64_t>(splitLines(c.text).size()));
    }
  }
}

TEST(TextLineCollector, CountsOnlyWithinTheAllowanceAfterTheWindow) {
  // Ten lines of "nn\n"; the window is line 2, and 7 bytes past it are counted: lines 3 and 4
  // end within them, and the file goes on.
  std::string text;
  for (int i = 1; i <= 10; ++i) text += std::to_string(10 + i) + "\n";
  TextLineCollector collector({2, 1, kPlenty, 7});
  EXPECT_FALSE(collector.append(text));
  const auto window = collector.finish();
  EXPECT_EQ(window.lines, std::vector<std::string>{"12"});
  EXPECT_FALSE(window.isCountComplete);
  EXPECT_EQ(window.lineCount, 5);

  // An allowance the rest of the file fits in gives the exact count.
  const auto whole = collect(text, {2, 1, kPlenty, 24}, 5);
  EXPECT_TRUE(whole.isCountComplete);
  EXPECT_EQ(whole.lineCount, 10);
}

TEST(TextLineCollector, ReachesAWindowOnlyWithinTheBytesBeforeIt) {
  // Lines start at bytes 0, 3 and 6.
  const std::string text = "aa\nbb\ncc\n";
  const TextFileLines unreachedAfterOneLine{{}, 1, false, false, true};
  const TextFileLines unreachedAfterTwoLines{{}, 2, false, false, true};
  const struct {
    int64_t firstLine, maxBytesBefore;
    TextFileLines expected;
  } cases[] = {
      {1, 0, {{"aa"}, 3, true, false, false}},
      {2, 3, {{"bb"}, 3, true, false, false}},
      {2, 2, unreachedAfterOneLine},
      {3, 6, {{"cc"}, 3, true, false, false}},
      {3, 5, unreachedAfterTwoLines},
      // A window past the end of a file within the bound is only empty.
      {5, 100, {{}, 3, true, false, false}},
  };
  for (const auto& c : cases) {
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{64}}) {
      SCOPED_TRACE(::testing::Message() << "line " << c.firstLine << " before " << c.maxBytesBefore
                                        << " pieces " << pieceSize);
      TextLineWindow window{c.firstLine, 1, kPlenty, kPlenty};
      window.maxBytesBefore = c.maxBytesBefore;
      EXPECT_EQ(collect(text, window, pieceSize), c.expected);
    }
  }
  // A stretch counted elsewhere is held to the same bound.
  TextLineWindow window{3, 1, kPlenty, kPlenty};
  window.maxBytesBefore = 2;
  TextLineCollector collector(window);
  EXPECT_THROW(collector.skipCountedPrefix({3, 1, true}), std::invalid_argument);
}

}  // namespace
}  // namespace brivel::agent
