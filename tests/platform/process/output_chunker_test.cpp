/*
 * Feeds byte streams to an OutputChunker in reads of different sizes and checks the chunks that
 * come out. The chunks must be valid UTF-8, end at line feeds or at the size limit, and not depend
 * on how the stream was divided into reads. One helper drives a fresh chunker through append and
 * finish; the tests compare its result with fixed chunks, with the original text or with the
 * chunks from another division of the same bytes.
 */
#include "platform/process/output_chunker.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/unicode_text.hpp"

namespace brivel::platform {
namespace {

// The order matters: finish comes after the last append, since only then is it known that an
// unfinished line or a held part of a character will get no more bytes. Each chunk is copied into
// a string, so the result does not depend on how long the passed view stays valid.
std::vector<std::string> chunksOf(const std::vector<std::string>& reads, std::size_t maxBytes) {
  OutputChunker chunker(maxBytes);
  std::vector<std::string> chunks;
  const auto collect = [&](std::string_view chunk) { chunks.emplace_back(chunk); };
  for (const auto& read : reads) chunker.append(read, collect);
  chunker.finish(collect);
  return chunks;
}

std::string joined(const std::vector<std::string>& chunks) {
  std::string text;
  for (const auto& chunk : chunks) text += chunk;
  return text;
}

// Each row gives the reads in order, the limit and the exact chunks. With a limit of 6, "abcd" and
// a four-byte character would need 8 bytes, so the cut falls after 4. The line of 5000 letters
// splits into 4096 and 904, and its line feed joins the second part.
TEST(OutputChunker, CutsAtLineFeedsAndSizeLimit) {
  // These are the UTF-8 bytes of U+FFFD. A truncated but possible prefix such as E2 82 becomes one
  // of them, while E0 80 can begin no character and becomes two, one for each byte.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::size_t maxBytes;
    std::vector<std::string> chunks;
  } cases[] = {
      {"lines", {"a\nb\n"}, 4096, {"a\n", "b\n"}},
      {"last line without line feed", {"a\nb"}, 4096, {"a\n", "b"}},
      {"nothing", {}, 4096, {}},
      {"empty reads", {"", ""}, 4096, {}},
      {"line longer than the limit",
       {std::string(5000, 'x') + "\n"},
       4096,
       {std::string(4096, 'x'), std::string(904, 'x') + "\n"}},
      {"line filling the limit with its line feed",
       {std::string(4095, 'x') + "\n"},
       4096,
       {std::string(4095, 'x') + "\n"}},
      {"line spread over reads", {"ab", "c", "d\ne"}, 4096, {"abcd\n", "e"}},
      {"character not split by the limit",
       {"abcd\xF0\x9F\x98\x80"},
       6,
       {"abcd", "\xF0\x9F\x98\x80"}},
      {"character split over three reads", {"\xE2", "\x82", "\xAC\n"}, 4096, {"\xE2\x82\xAC\n"}},
      {"invalid byte", {"f\xFFo"}, 4096, {"f" + replacement + "o"}},
      {"held prefix broken by the next read", {"\xE2\x82", "A"}, 4096, {replacement + "A"}},
      {"incomplete character at the end", {"a\xE2\x82"}, 4096, {"a" + replacement}},
      {"overlong lead is not held back", {"\xE0\x80"}, 4096, {replacement + replacement}},
      {"surrogate", {"\xED\xA0\x80"}, 4096, {replacement + replacement + replacement}},
      {"limit below one character is raised",
       {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
       1,
       {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chunksOf(c.reads, c.maxBytes), c.chunks);
  }
}

// The text is 3000 two-byte characters, so odd read sizes keep splitting a character between
// reads. The limit of 5 is odd as well: two characters take 4 bytes and a third would need 6, so a
// chunk has to stop short of the limit.
TEST(OutputChunker, MultiByteRunSurvivesEveryReadSize) {
  std::string text;
  for (int index = 0; index < 3000; ++index) text += "\xC3\xA9";
  for (const std::size_t maxBytes : {std::size_t{5}, std::size_t{4096}}) {
    for (std::size_t readSize = 1; readSize <= 7; ++readSize) {
      SCOPED_TRACE(testing::Message() << "max " << maxBytes << ", read " << readSize);
      std::vector<std::string> reads;
      for (std::size_t at = 0; at < text.size(); at += readSize) {
        reads.push_back(text.substr(at, readSize));
      }
      const auto chunks = chunksOf(reads, maxBytes);
      EXPECT_EQ(joined(chunks), text);
      for (const auto& chunk : chunks) {
        ASSERT_TRUE(isValidUtf8(chunk));
        ASSERT_LE(chunk.size(), maxBytes);
      }
    }
  }
}

TEST(OutputChunker, ReadSizesNeverChangeTheDecodedText) {
  // The seed is fixed, so a failing round number names the same stream on every run.
  std::mt19937 random(20261213);
  // Valid characters stand beside broken pieces that can join with their neighbours: E2 82
  // followed by the lone 80 makes one valid character, while followed by a letter it is an invalid
  // prefix.
  const std::string alphabet[] = {
      "a",    "\n",       "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xFF", "\xE2\x82", "\xF0\x9F", "\xED\xA0\x80", "\xC0\xAF",
      "\x80"};
  for (int round = 0; round < 200; ++round) {
    std::string stream;
    for (int piece = 0; piece < 60; ++piece) stream += alphabet[random() % std::size(alphabet)];
    const auto wholeChunks = chunksOf({stream}, 16);
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % 5;
      // The last piece may be shorter than the drawn size, as substr stops at the end of the
      // stream.
      reads.push_back(stream.substr(at, size));
      at += size;
    }
    // Chunk boundaries depend on the decoded text alone, so the chunks match one by one.
    ASSERT_EQ(chunksOf(reads, 16), wholeChunks) << "round " << round;
    ASSERT_TRUE(isValidUtf8(joined(wholeChunks)));
    for (const auto& chunk : wholeChunks) ASSERT_LE(chunk.size(), 16u);
  }
}

TEST(OutputChunker, LongRunsEndAtTheirFirstSpecialByteWherever) {
  // Runs of plain ASCII are scanned many bytes at a time; a line feed, a character or an
  // invalid byte at any place in or after such a block must end the run exactly there.
  // Single-byte reads never take the wide scan, so they give the reference chunks.
  const std::string specials[] = {"\n", "\xC3\xA9", "\xE2\x82\xAC\n", "\xFF", "\xF0\x9F\x98\x80"};
  for (const auto& special : specials) {
    for (std::size_t before = 0; before <= 70; ++before) {
      // The limit of 40 adds cuts by size near the special byte: after 39 letters a two-byte
      // character would end at byte 41, past the limit. With 4096 only line feeds and the end of
      // the text cut.
      for (const std::size_t maxBytes : {std::size_t{40}, std::size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "special " << testing::PrintToString(special)
                                        << " after " << before << ", max " << maxBytes);
        const auto text = std::string(before, 'a') + special + std::string(45, 'b') + "\n";
        std::vector<std::string> bytes;
        for (const char byte : text) bytes.emplace_back(1, byte);
        EXPECT_EQ(chunksOf({text}, maxBytes), chunksOf(bytes, maxBytes));
      }
    }
  }
}

}  // namespace
}  // namespace brivel::platform
