#include "platform/file/file_links_and_size.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/file/file_descriptor.hpp"
#include "support/seccomp_filtered_process.hpp"

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#endif

namespace brivel::platform {
namespace {

std::filesystem::path scratchFile() {
  return std::filesystem::temp_directory_path() /
         ("brivel-links-and-size-" + std::to_string(::getpid()));
}

// True when an open file reports its size, then no link once its name is gone.
bool readsSizeThenNoLink(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.isOpen() || ::write(file.get(), "twelve bytes", 12) != 12) return false;
  const auto named = FileLinksAndSize::of(file.get());
  std::filesystem::remove(path);
  const auto unnamed = FileLinksAndSize::of(file.get());
  return named && named->linkCount == 1 && named->size == 12 && unnamed &&
         unnamed->linkCount == 0 && unnamed->size == 12;
}

TEST(FileLinksAndSize, ReadsTheSizeAndSeesTheNameGo) {
  EXPECT_TRUE(readsSizeThenNoLink(scratchFile()));
}

TEST(FileLinksAndSize, AClosedDescriptorGivesNothingAndSaysWhy) {
  errno = 0;
  EXPECT_EQ(FileLinksAndSize::of(-1), std::nullopt);
  EXPECT_EQ(errno, EBADF);
}

#if defined(__linux__) && defined(SYS_statx)
// Sandboxes whose filters predate the call refuse it where they allow fstat; appends must go
// on there. In a process of its own, so the filter stays there.
TEST(FileLinksAndSize, ReadsThemWhereAFilterRefusesTheCall) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const auto path = scratchFile();
  EXPECT_EQ(
      test_support::exitUnderSeccompFilter(filter, [&path] { return readsSizeThenNoLink(path); }),
      0);
}
#endif

}  // namespace
}  // namespace brivel::platform
