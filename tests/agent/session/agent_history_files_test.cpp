#include "agent/session/agent_history_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

class HistoryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brivel-history-files-" + platform::newUuidV4());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(const std::string& bytes) {
    const auto path = root_ / "lines.jsonl";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path root_;
};

// Lines are handed over whole, in order, however the blocks fall: across a block's end, longer
// than a block, and a tail without its line feed given back rather than handed over.
TEST_F(HistoryFilesTest, ReadingInBlocksHandsOverWholeLinesAndGivesBackTheTail) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int number = 0; number < 3000; ++number) {
    lines.push_back("line " + std::to_string(number) + std::string(static_cast<std::size_t>(number % 97), 'x'));
  }
  lines.insert(lines.begin() + 1500, std::string(200 * 1024, 'y'));
  for (const auto& line : lines) bytes += line + "\n";
  const struct {
    const char* name;
    std::string tail;
  } cases[] = {{"ends with a line feed", ""}, {"cut short", "{\"id\":\"half"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write(bytes + c.tail);
    std::string taken;
    const auto rest = history_files::readLinesInBlocks(
        path, history_files::kMaxStoredFileBytes, [&](std::string_view run) {
          EXPECT_EQ(run.back(), '\n');
          taken += run;
        });
    EXPECT_EQ(taken, bytes);
    EXPECT_EQ(rest, c.tail);
  }
}

TEST_F(HistoryFilesTest, ReadingInBlocksRefusesWhatAWholeReadRefuses) {
  const auto ignore = [](std::string_view) {};
  EXPECT_EQ(history_files::readLinesInBlocks(root_ / "missing", 100, ignore), std::nullopt);
  EXPECT_EQ(history_files::readLinesInBlocks(write(""), 100, ignore), std::string());
  // Past the limit, and a FIFO, which is refused without waiting for a writer.
  EXPECT_THROW((void)history_files::readLinesInBlocks(write(std::string(101, '\n')), 100, ignore),
               fs::filesystem_error);
  const auto fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW((void)history_files::readLinesInBlocks(fifo, 100, ignore), fs::filesystem_error);
}

}  // namespace
}  // namespace brivel::agent
