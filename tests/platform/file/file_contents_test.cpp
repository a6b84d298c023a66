/*
 * Checks reading a whole file under a size limit and replacing a file's contents in one step. Each
 * test works in a directory of its own, and the replacement tests often count its entries to show
 * that no temporary file is left. An absent file reads as no value, while other refusals throw a
 * filesystem_error. The replacements are tried with links, permissions, a target that cannot be
 * replaced, and without syncing.
 */
#include "platform/file/file_contents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace brivel::platform {
namespace {

namespace fs = std::filesystem;

class FileContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directory.
    directory_ = fs::temp_directory_path() /
                 ("brivel-file-contents-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an interrupted run with the same process id would upset the entry counts.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Reads through a plain stream, so the replacement tests do not depend on readFileIfExists.
  static std::string contentsOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }

  fs::path directory_;
};

constexpr std::size_t kLimit = 1024;

TEST_F(FileContentsTest, MissingFileReadsAsNothingAndOtherFailuresThrow) {
  EXPECT_EQ(readFileIfExists(directory_ / "absent", kLimit), std::nullopt);
  // The directory exists, so it must not be reported as a missing file.
  EXPECT_THROW((void)readFileIfExists(directory_, kLimit), fs::filesystem_error);
}

// A FIFO used to block the reader until something wrote to it, and /dev/zero was read until
// memory ran out: only regular files are read, and only up to the caller's limit.
TEST_F(FileContentsTest, ReadsOnlyRegularFilesWithinTheLimit) {
  const auto fifo = directory_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The check must apply to what a link points at, not to the link itself.
  const auto linkedFifo = directory_ / "linked-fifo";
  fs::create_symlink(fifo, linkedFifo);
  const auto large = directory_ / "large";
  // 1025 bytes is one too many, while the file of exactly 1024 below must be read in full. Each
  // temporary stream closes at the end of its statement, so the bytes are written before the
  // reads.
  std::ofstream(large) << std::string(kLimit + 1, 'x');
  const auto exact = directory_ / "exact";
  std::ofstream(exact) << std::string(kLimit, 'x');

  const struct {
    fs::path path;
    std::error_code error;
  } refused[] = {
      {fifo, notARegularFileError()},
      {linkedFifo, notARegularFileError()},
      {"/dev/zero", notARegularFileError()},
      {directory_, notARegularFileError()},
      {large, std::make_error_code(std::errc::file_too_large)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    // EXPECT_THROW would show only the type; catching the error by hand gives access to its code
    // and path.
    try {
      (void)readFileIfExists(c.path, kLimit);
      ADD_FAILURE() << "read a file it should refuse";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), c.error);
      EXPECT_EQ(error.path1(), c.path);  // the message names the refused file
    }
  }
  EXPECT_EQ(notARegularFileError().message(), "Not a regular file");
  EXPECT_EQ(readFileIfExists(exact, kLimit), std::string(kLimit, 'x'));
}

TEST_F(FileContentsTest, ReplacementKeepsTheModeAndWritesThroughALink) {
  const auto real = directory_ / "real.json";
  const auto link = directory_ / "link.json";
  replaceFileAtomically(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, link);

  replaceFileAtomically(link, std::string(200'000, 'x'));

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contentsOf(real), std::string(200'000, 'x'));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  // The two entries are the real file and the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2)
      << "no temporary file may stay behind";
}

TEST_F(FileContentsTest, FixedModeOverridesTheOldFileAndTheUmask) {
  const auto file = directory_ / "secret.json";
  replaceFileAtomically(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // With no mask, whatever mode is asked for takes effect, so 0600 cannot be the umask's doing.
  // The mask belongs to the whole process and is therefore put back afterwards.
  const auto savedMask = ::umask(0);
  replaceFileAtomically(file, "new", {.exactMode = 0600});
  ::umask(savedMask);
  EXPECT_EQ(contentsOf(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileContentsTest, FailedReplacementLeavesTheOldFileAndNoTemporary) {
  const auto target = directory_ / "settings.json";
  replaceFileAtomically(target, "old");
  fs::create_directory(directory_ / "occupied");

  // Renaming a file over a directory fails after the temporary file was written.
  EXPECT_THROW(replaceFileAtomically(directory_ / "occupied", "new"), fs::filesystem_error);

  EXPECT_EQ(contentsOf(target), "old");
  // Only settings.json and the directory `occupied` remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2);
}

TEST_F(FileContentsTest, ReplacementWithoutSyncLeavesOnlyTheNewFile) {
  const auto target = directory_ / "manifest.json";
  // The file does not exist yet, so newFileMode applies. The later replacements name no mode and
  // must keep this 0600.
  replaceFileAtomically(target, "first", {.newFileMode = 0600, .isDurable = false});
  const auto reader = std::make_unique<std::ifstream>(target, std::ios::binary);
  for (const auto* bytes : {"second", "third"}) {
    replaceFileAtomically(target, bytes, {.isDurable = false});
  }

  EXPECT_EQ(contentsOf(target), "third");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  // A reader that opened the file before keeps reading what it opened.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*reader), {}), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1)
      << "neither a temporary file nor an old version may stay behind";

  // A directory in the way is never swapped out.
  fs::create_directory(directory_ / "occupied");
  EXPECT_THROW(replaceFileAtomically(directory_ / "occupied", "new", {.isDurable = false}),
               fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(directory_ / "occupied"));
  // The count is now manifest.json plus the directory, so the failed attempt left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace brivel::platform
