#include "platform/file/path_of_open_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {
namespace {

namespace fs = std::filesystem;

// What a check of an opened file relies on: the path it gets is where that file is now, not
// where the name it was opened by leads; and a file that lost its name has none.
TEST(PathOfOpenFile, FollowsTheOpenedFileNotTheNameItWasOpenedBy) {
  const auto directory = fs::canonical(fs::temp_directory_path()) /
                         ("brivel-path-of-open-file-" + std::to_string(::getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory / "inner");
  std::ofstream(directory / "inner" / "file") << "text";
  fs::create_directory_symlink(directory / "inner", directory / "linked");

  const FileDescriptor file(::open((directory / "linked" / "file").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(pathOfOpenFile(file.get()), directory / "inner" / "file");

  fs::rename(directory / "inner" / "file", directory / "moved");
  std::ofstream(directory / "inner" / "file") << "another file under the old name";
  EXPECT_EQ(pathOfOpenFile(file.get()), directory / "moved");

  fs::remove(directory / "moved");
  errno = 0;
  EXPECT_EQ(pathOfOpenFile(file.get()), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace brivel::platform
