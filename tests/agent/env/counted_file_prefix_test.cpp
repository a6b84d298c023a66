#include "agent/env/counted_file_prefix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "agent/env/execution_env_test_support.hpp"
#include "agent/env/split_lines.hpp"
#include "agent/env/text_line_collector.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kNoByteLimit = 1 << 20;

// The stretch as one thread reading block after block would find it.
CountedFilePrefix expectedPrefix(std::string_view text, int64_t lineFeedLimit,
                                 std::size_t blockBytes) {
  CountedFilePrefix prefix;
  if (lineFeedLimit <= 0) return prefix;
  for (std::size_t at = 0; at < text.size(); at += blockBytes) {
    const auto block = text.substr(at, blockBytes);
    const auto lineFeeds = static_cast<int64_t>(std::count(block.begin(), block.end(), '\n'));
    if (prefix.lineFeedCount + lineFeeds >= lineFeedLimit) break;
    prefix.byteCount += static_cast<int64_t>(block.size());
    prefix.lineFeedCount += lineFeeds;
    prefix.endsInLineFeed = block.back() == '\n';
  }
  return prefix;
}

class CountedFilePrefixThreads : public ::testing::Test {
 protected:
  platform::FileDescriptor open(const std::string& text) const {
    std::ofstream(directory_ / "file", std::ios::binary) << text;
    return platform::FileDescriptor(::open((directory_ / "file").c_str(), O_RDONLY | O_CLOEXEC));
  }

  TestDirectory directory_;
};

TEST_F(CountedFilePrefixThreads, StopsBeforeTheBlockThatReachesTheLimit) {
  // Blocks of 1, 3 and 7 bytes put every line feed, and the "\r" of every "\r\n", at a block
  // edge somewhere; the window read from the stretch's end must be the one a plain read gives.
  const std::string texts[] = {"a\nbb\r\n\nccc\r\nd\n\n\neeee\r\nf", "\n\n\n\n\n\n\n\n",
                               "no line feed at all", "x\r\ny\r\nz\r\n"};
  for (const auto& text : texts) {
    const auto file = open(text);
    const auto lineCount = static_cast<int64_t>(splitLines(text).size());
    for (const std::size_t blockBytes : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
      for (const unsigned threads : {1U, 4U}) {
        for (int64_t firstLine = 1; firstLine <= lineCount + 2; ++firstLine) {
          SCOPED_TRACE(::testing::Message() << '"' << text << "\" blocks " << blockBytes
                                            << " threads " << threads << " line " << firstLine);
          const auto prefix = CountedFilePrefix::countBeforeLineFeed(
              file.get(), static_cast<int64_t>(text.size()), firstLine - 1, nullptr,
              {blockBytes, threads});
          EXPECT_EQ(prefix, expectedPrefix(text, firstLine - 1, blockBytes));

          const TextLineWindow window{firstLine, 2, kNoByteLimit, kNoByteLimit};
          TextLineCollector fromPrefix(window);
          fromPrefix.skipCountedPrefix(prefix);
          (void)fromPrefix.append(
              std::string_view(text).substr(static_cast<std::size_t>(prefix.byteCount)));
          TextLineCollector whole(window);
          (void)whole.append(text);
          EXPECT_EQ(fromPrefix.finish(), whole.finish());
        }
      }
    }
  }
}

TEST_F(CountedFilePrefixThreads, EndsWhereTheFileTurnsOutShorter) {
  // Described as 40 bytes, the file has 10: the stretch is the 10, ending without a line feed.
  const auto file = open("a\nb\nc\nd\nee");
  const auto prefix = CountedFilePrefix::countBeforeLineFeed(file.get(), 40, 100, nullptr, {4, 3});
  EXPECT_EQ(prefix, (CountedFilePrefix{10, 4, false}));
  // Nor does it go past the described size when the file has grown.
  EXPECT_EQ(CountedFilePrefix::countBeforeLineFeed(file.get(), 4, 100, nullptr, {3, 3}),
            (CountedFilePrefix{4, 2, true}));
}

TEST_F(CountedFilePrefixThreads, AFailedReadIsThrownWithItsErrno) {
  const platform::FileDescriptor directory(::open(directory_.path().c_str(), O_RDONLY));
  ASSERT_TRUE(directory.isOpen());
  for (const unsigned threads : {1U, 4U}) {
    try {
      (void)CountedFilePrefix::countBeforeLineFeed(directory.get(), 1000, 5, nullptr, {16, threads});
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EISDIR);
    }
  }
}

TEST_F(CountedFilePrefixThreads, AStopEndsTheCountBetweenBlocks) {
  // A stop that comes while the count runs: the signal turns cancelled on its third look.
  const auto file = open(std::string(4096, 'x'));
  for (const unsigned threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    std::atomic<int> looks{0};
    const auto signal = std::make_shared<platform::CancellationSignal>([&] { return ++looks > 2; });
    EXPECT_THROW((void)CountedFilePrefix::countBeforeLineFeed(file.get(), 4096, 1, signal,
                                                              {16, threads}),
                 platform::CancellationError);
    EXPECT_LT(looks.load(), 4096 / 16);
  }
}

TEST(TextLineCollector, TakesACountedStretchOnlyBeforeTheWindow) {
  TextLineCollector collector({3, 1, kNoByteLimit, kNoByteLimit});
  // Two line feeds would put the stretch's end at the window's first line.
  EXPECT_THROW(collector.skipCountedPrefix({4, 2, true}), std::invalid_argument);
  collector.skipCountedPrefix({3, 1, false});
  EXPECT_TRUE(collector.append("x\nwanted\nafter"));
  EXPECT_EQ(collector.finish(), (TextFileLines{{"wanted"}, 4, true, false}));
}

}  // namespace
}  // namespace brivel::agent
