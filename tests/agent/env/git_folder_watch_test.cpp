// The watch that removes what a command makes at a git name that was missing: whatever way the
// name appears, it is gone once swept, and what stood there before, or under another name, is
// left alone.
#include "agent/env/linux/git_folder_watch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

class GitFolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brivel-git-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    git_ = root_ + "/.git";
    fs::create_directory(git_);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  [[nodiscard]] bool stands(const std::string& path) const {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
  }

  std::string root_;
  std::string git_;
};

TEST_F(GitFolderWatchTest, WhateverAppearsAtAGuardedNameIsRemoved) {
  const auto commondir = git_ + "/commondir";
  const struct {
    std::string name;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"a file", [](const std::string& path) { std::ofstream(path) << "../../planted\n"; }},
      {"a file moved from a temporary name",
       [this](const std::string& path) {
         std::ofstream(git_ + "/tmp") << "../../planted\n";
         fs::rename(git_ + "/tmp", path);
       }},
      {"a link", [this](const std::string& path) { fs::create_symlink(root_ + "/outside", path); }},
      {"a hard link",
       [this](const std::string& path) {
         std::ofstream(root_ + "/outside") << "../../planted\n";
         fs::create_hard_link(root_ + "/outside", path);
       }},
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      // Made whole beside it, then moved in: the watch would remove a half-made one under the
      // test's hands.
      {"a folder it took its own rights from",
       [this](const std::string& path) {
         const auto made = root_ + "/folder";
         fs::create_directories(made + "/inner");
         std::ofstream(made + "/inner/file") << "x";
         fs::permissions(made + "/inner", fs::perms::none);
         fs::rename(made, path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitFolderWatch watch;
    watch.guard({commondir, git_ + "/config.worktree"});
    c.make(commondir);
    EXPECT_EQ(watch.takeRemoved(), std::vector<std::string>{commondir});
    EXPECT_FALSE(stands(commondir));
    // Only what it names: the target of a link or of a hard link stays.
    EXPECT_EQ(stands(root_ + "/outside"), c.name == "a hard link");
    fs::remove_all(root_ + "/outside");
  }
}

TEST_F(GitFolderWatchTest, WhatStoodBeforeAndOtherNamesAreLeftAlone) {
  std::ofstream(git_ + "/config.worktree") << "[core]\n";
  GitFolderWatch watch;
  watch.guard({git_ + "/commondir", git_ + "/config.worktree"});
  // Git's own writes at the folder's top, and a linked worktree's own `commondir`.
  std::ofstream(git_ + "/index.lock") << "x";
  fs::create_directories(git_ + "/worktrees/linked");
  std::ofstream(git_ + "/worktrees/linked/commondir") << "../..\n";
  EXPECT_TRUE(watch.takeRemoved().empty());
  for (const auto* name : {"/config.worktree", "/index.lock", "/worktrees/linked/commondir"}) {
    EXPECT_TRUE(stands(git_ + name)) << name;
  }
  // Guarded once, a name stays guarded when it is guarded again while it stands.
  std::ofstream(git_ + "/commondir") << "../../planted\n";
  watch.guard({git_ + "/commondir"});
  EXPECT_FALSE(stands(git_ + "/commondir"));
  EXPECT_EQ(watch.takeRemoved(), std::vector<std::string>{git_ + "/commondir"});
  EXPECT_TRUE(watch.takeRemoved().empty());
}

// While a command runs, nothing sweeps: the watch's own thread removes what a background
// command keeps making, beside the sweeps of commands that end meanwhile.
class GitFolderWatchThreads : public GitFolderWatchTest {};

TEST_F(GitFolderWatchThreads, RemovesAsItAppearsBesideSweepsAndOnceMoreWhenDestroyed) {
  const auto commondir = git_ + "/commondir";
  {
    GitFolderWatch watch;
    watch.guard({commondir});
    std::ofstream(commondir) << "../../planted\n";
    // A bound on the wait, not on its speed: a watch that never removes fails here.
    EXPECT_TRUE(test_support::eventually([&] { return !stands(commondir); }));
    EXPECT_EQ(watch.takeRemoved(), std::vector<std::string>{commondir});
    {
      std::jthread maker([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) std::ofstream(commondir) << "../../planted\n";
      });
      for (int sweep = 0; sweep < 200; ++sweep) static_cast<void>(watch.takeRemoved());
    }
    static_cast<void>(watch.takeRemoved());
    EXPECT_FALSE(stands(commondir));
    std::ofstream(commondir) << "../../planted\n";
  }
  EXPECT_FALSE(stands(commondir));
}

}  // namespace
}  // namespace brivel::agent
