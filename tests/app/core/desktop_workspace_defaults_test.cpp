/*
 * Checks how the default workspace folder is named and created, which folder the welcome screen
 * proposes and seeds, and how a workspace is named for display. Tests that touch the disk share a
 * fixture that gives each its own temporary root, where they make real folders and files, or leave
 * a path missing on purpose. The default path is passed in as an argument to the choosing and
 * naming functions, so their cases do not depend on the real home. The seed list goes straight
 * into the seed key, so the two are checked together.
 */
#include "app/core/desktop_workspace_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/workspace_display_name.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;

// The root's name holds the process id and the test name, so tests running side by side do not
// share a folder. It is cleared before use as well as after, since a run that was cut short may
// have left one behind under the same name.
class DesktopWorkspaceDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("brivel-app-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(DesktopWorkspaceDefaultsTest, DefaultPathIsTheFolderInTheHome) {
  EXPECT_EQ(DesktopWorkspaceDefaults::defaultWorkspacePath("/Users/a"), "/Users/a/brivel-workspace");
  EXPECT_EQ(DesktopWorkspaceDefaults::defaultWorkspacePath("/Users/a/"), "/Users/a/brivel-workspace");
}

TEST_F(DesktopWorkspaceDefaultsTest, EnsureCreatesOwnerOnlyOnceAndAcceptsItAgain) {
  // The home folder itself is not made here, so the call has to create the missing parent too.
  const auto home = root_ / "home";
  const auto first = DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home);
  EXPECT_EQ(first, (home / "brivel-workspace").string());
  struct stat info {};
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  // The mask strips the file type bits from st_mode and leaves the permissions; 0700 is full
  // access for the owner and none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // An existing folder keeps the permissions it has.
  fs::permissions(first, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home), first);
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  // 0750 is the mode set just above. A second call that applied the owner-only mode again would
  // give 0700 here.
  EXPECT_EQ(info.st_mode & 0777, 0750u);
}

TEST_F(DesktopWorkspaceDefaultsTest, EnsureFailsWhenAFileIsInTheWay) {
  const auto home = root_ / "home";
  fs::create_directories(home);
  // The stream is a temporary that closes at the end of this statement, so the file is on disk
  // before the call below.
  std::ofstream(home / "brivel-workspace") << "in the way";
  EXPECT_THROW(DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(home), fs::filesystem_error);
}

TEST_F(DesktopWorkspaceDefaultsTest, ValidPathsAndTheProposedWorkspace) {
  const auto folder = (root_ / "project").string();
  fs::create_directories(folder);
  const auto file = (root_ / "file.txt").string();
  std::ofstream(file) << "x";
  const auto missing = (root_ / "gone").string();

  // A valid workspace is an existing folder: the empty path, a plain file and a missing path all
  // fail.
  EXPECT_FALSE(DesktopWorkspaceDefaults::isValidWorkspacePath(""));
  EXPECT_FALSE(DesktopWorkspaceDefaults::isValidWorkspacePath(file));
  EXPECT_FALSE(DesktopWorkspaceDefaults::isValidWorkspacePath(missing));
  EXPECT_TRUE(DesktopWorkspaceDefaults::isValidWorkspacePath(folder));

  struct Case {
    const char* name;
    std::optional<std::string> selected;
    std::string lastActive;
    std::string expected;
  };
  // Never created, yet still returned below: the fallback is the last resort and is not checked.
  const std::string fallback = "/home/u/brivel-workspace";
  for (const auto& item : {
           // The pick is a missing path while the last active folder is valid, so a check on the
           // pick would give the folder instead.
           Case{"a pick wins, unchecked", missing, folder, missing},
           Case{"an empty pick falls through", std::string(), folder, folder},
           Case{"no pick: the last active folder", std::nullopt, folder, folder},
           Case{"a vanished last folder: the default", std::string(), missing, fallback},
           Case{"a file as last folder: the default", std::nullopt, file, fallback},
       }) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(DesktopWorkspaceDefaults::resolvedWelcomeWorkspace(item.selected, item.lastActive,
                                                                 fallback),
              item.expected);
  }
}

TEST_F(DesktopWorkspaceDefaultsTest, WelcomeSeedsAreTheDefaultThenAValidLastFolder) {
  const auto folder = (root_ / "project").string();
  fs::create_directories(folder);
  const auto file = (root_ / "file.txt").string();
  std::ofstream(file) << "x";
  const auto fallback = (root_ / "brivel-workspace").string();  // not made: seeded all the same

  struct Case {
    const char* name;
    std::string lastActive;
    std::vector<std::string> seeds;
    std::string key;
  };
  // The key joins the seeds in order with "|", so a single seed is its own key. When the last
  // folder equals the default it is listed once, which keeps the key free of a repeat.
  for (const auto& item : {
           Case{"no last folder", "", {fallback}, fallback},
           Case{"a last folder", folder, {fallback, folder}, fallback + "|" + folder},
           Case{"the last folder is the default", fallback, {fallback}, fallback},
           Case{"a file as last folder", file, {fallback}, fallback},
           Case{"a vanished last folder", (root_ / "gone").string(), {fallback}, fallback},
       }) {
    SCOPED_TRACE(item.name);
    const auto seeds = DesktopWorkspaceDefaults::welcomeWorkspaceSeeds(item.lastActive, fallback);
    EXPECT_EQ(seeds, item.seeds);
    EXPECT_EQ(DesktopWorkspaceDefaults::welcomeWorkspaceSeedKey(seeds), item.key);
  }
}

TEST(WorkspaceDisplayName, StoredNameThenHomeThenLastComponent) {
  const std::string home = "/home/u/brivel-workspace";
  EXPECT_EQ(WorkspaceDisplayName::resolve("/home/u/code/app", std::nullopt, home), "app");
  EXPECT_EQ(WorkspaceDisplayName::resolve(home, std::nullopt, home), "Home");
  // The stored name is trimmed at both ends, line break included, and beats "Home". In the next
  // case nothing is left after trimming, so it counts as no name.
  EXPECT_EQ(WorkspaceDisplayName::resolve(home, std::string("  Mine \n"), home), "Mine");
  EXPECT_EQ(WorkspaceDisplayName::resolve(home, std::string(" \t"), home), "Home");
  // Only the exact default path is "Home".
  EXPECT_EQ(WorkspaceDisplayName::resolve(home + "/", std::nullopt, home), "brivel-workspace");
  // The path goes into the key unchanged, slashes included, so each spelling of a path has its own
  // stored name.
  EXPECT_EQ(WorkspaceDisplayName::preferenceKey("/a/b"), "workspace./a/b.displayName");
}

}  // namespace
}  // namespace brivel::app
