#include "platform/file/file_links_and_size.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/file/file_descriptor.hpp"

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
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
  const auto path = scratchFile();
  const pid_t tester = ::fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
      ::_exit(2);
    }
    ::_exit(readsSizeThenNoLink(path) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace brivel::platform
