// Built into every test executable.
//
// The code under test, and Qt under it, keep files in the user's home: a file dialog's history
// in ~/.config/QtProject.conf, caches, the app's own folders. Each test program therefore runs
// in a home of its own, an empty folder made before the first test and removed after the last:
// no test reads what the person's home holds or leaves anything there, and parallel copies of a
// program never share one. The XDG base folders are unset, so that they follow HOME into it
// (also for a test that points HOME at a scratch folder of its own); the runtime folder, which
// has no such default, is a private folder inside it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::array kFollowingHomeVariables = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "XDG_CACHE_HOME", "XDG_STATE_HOME"};

// The program's home, made before any test runs and removed when the process that made it
// exits (not by a forked child that exits through the same handlers).
class TestProgramHome {
 public:
  TestProgramHome() : owner_(::getpid()) {
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    std::string pattern = folder + "/brivel-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a home in " + pattern);
    path_ = pattern;
    const auto runtime = path_ + "/runtime";
    if (::mkdir(runtime.c_str(), S_IRWXU) != 0) fail("cannot make " + runtime);
    ::setenv("HOME", path_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const auto* variable : kFollowingHomeVariables) ::unsetenv(variable);
  }
  TestProgramHome(const TestProgramHome&) = delete;
  TestProgramHome& operator=(const TestProgramHome&) = delete;
  ~TestProgramHome() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  [[noreturn]] static void fail(const std::string& what) {
    std::perror(what.c_str());
    std::abort();
  }

  pid_t owner_;
  std::string path_;
};

const TestProgramHome testProgramHome;

// A folder only its owner, the user running the tests, may enter.
bool isPrivateFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::getuid() && (status.st_mode & 0777) == S_IRWXU;
}

TEST(TestProgramHome, EveryPlaceKeptForTheUserIsInAPrivateHomeOfTheProgramsOwn) {
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  EXPECT_EQ(home, testProgramHome.path());
  EXPECT_TRUE(isPrivateFolder(home)) << home;
  const auto* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const auto accountHome = std::filesystem::weakly_canonical(account->pw_dir);
  const auto relative = std::filesystem::weakly_canonical(home).lexically_relative(accountHome);
  EXPECT_TRUE(relative.empty() || *relative.begin() == "..")
      << home << " lies in the account's home " << accountHome;
  for (const auto* variable : kFollowingHomeVariables) {
    EXPECT_EQ(std::getenv(variable), nullptr) << variable << " does not follow HOME";
  }
  const std::string runtime =
      std::getenv("XDG_RUNTIME_DIR") != nullptr ? std::getenv("XDG_RUNTIME_DIR") : "";
  EXPECT_EQ(runtime, home + "/runtime");
  EXPECT_TRUE(isPrivateFolder(runtime)) << runtime;
}

}  // namespace
