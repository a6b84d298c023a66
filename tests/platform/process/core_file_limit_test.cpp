#include "platform/process/core_file_limit.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brivel::platform {
namespace {

// A process that crashes with a core limit it had raised leaves no core file once it has kept
// its memory out of them, wherever the kernel would have put the file.
TEST(CoreFileLimit, ACrashAfterwardsLeavesNoCore) {
  std::string pattern;
  std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
  // A core handler gets the limit and keeps the core or not; only a file shows here.
  if (pattern.empty() || pattern.starts_with("|")) {
    GTEST_SKIP() << "cores go to a handler here: " << pattern;
  }
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
  if (limit.rlim_max == 0) GTEST_SKIP() << "no process may leave a core here";
  std::string folder = (std::filesystem::temp_directory_path() / "brivel-core-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);

  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept out" : "as it was");
    const pid_t crashing = ::fork();
    ASSERT_GE(crashing, 0);
    if (crashing == 0) {
      const rlimit raised{limit.rlim_max, limit.rlim_max};
      if (::chdir(folder.c_str()) != 0 || ::setrlimit(RLIMIT_CORE, &raised) != 0) ::_exit(1);
      if (kept) keepMemoryOutOfCoreFiles();
      ::signal(SIGABRT, SIG_DFL);
      ::raise(SIGABRT);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(crashing, &status, 0), crashing);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // Without the limit the row shows that this machine writes cores at all.
    EXPECT_EQ(WCOREDUMP(status) != 0, !kept);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace brivel::platform
