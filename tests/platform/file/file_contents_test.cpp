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
    directory_ = fs::temp_directory_path() /
                 ("brivel-file-contents-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  static std::string contentsOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }

  fs::path directory_;
};

TEST_F(FileContentsTest, MissingFileReadsAsNothingAndOtherFailuresThrow) {
  EXPECT_EQ(readFileIfExists(directory_ / "absent"), std::nullopt);
  EXPECT_THROW((void)readFileIfExists(directory_), fs::filesystem_error);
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
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2)
      << "no temporary file may stay behind";
}

TEST_F(FileContentsTest, FixedModeOverridesTheOldFileAndTheUmask) {
  const auto file = directory_ / "secret.json";
  replaceFileAtomically(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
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
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2);
}

TEST_F(FileContentsTest, ReplacementWithoutSyncLeavesOnlyTheNewFile) {
  const auto target = directory_ / "manifest.json";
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
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace brivel::platform
