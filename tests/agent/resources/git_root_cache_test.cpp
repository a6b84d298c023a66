#include "agent/resources/git_root_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/config_test_support.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using test::TempRoot;
using test::writeText;

// Stands in for git: counts the questions and answers with a root naming the count, so a
// remembered answer is told apart from a fresh one.
struct FakeGit {
  int asked = 0;
  bool isSettled = true;

  GitRootCache::Lookup lookup() {
    return [this](const std::string&) {
      ++asked;
      return GitRootLookup{"/top-" + std::to_string(asked), isSettled};
    };
  }
};

// Files the test has just written get an old modification time, so the cache does not hold
// them back as changed within the last clock tick. Files already backdated are left alone:
// touching them again would be a change of its own.
void backdateGitFiles(const fs::path& root) {
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().string().find("/.git") != std::string::npos &&
        fs::last_write_time(entry.path()) > now - std::chrono::minutes(1)) {
      fs::last_write_time(entry.path(), now - std::chrono::hours(1));
    }
  }
}

TEST(GitRootCache, AsksGitAgainOnlyWhenAGitEntryOnTheWayUpChanges) {
  TempRoot root;
  const auto top = root.path() / "top";
  const auto cwd = top / "a" / "b";
  fs::create_directories(cwd);
  writeText(top / ".git" / "config", "[core]\n");
  backdateGitFiles(root.path());
  FakeGit git;
  GitRootCache cache(git.lookup());
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-1");

  const struct {
    const char* change;
    std::function<void()> apply;
    bool asksAgain;
  } steps[] = {
      {"nothing", [] {}, false},
      {"git's own files beside the config", [&] { writeText(top / ".git" / "index", "x"); }, false},
      {"the config", [&] { writeText(top / ".git" / "config", "[core]\nworktree = /w\n"); }, true},
      {"a .git file in the working directory",
       [&] { writeText(cwd / ".git", "gitdir: /elsewhere\n"); }, true},
      {"that file's target", [&] { writeText(cwd / ".git", "gitdir: /other/place\n"); }, true},
      {"that file removed", [&] { fs::remove(cwd / ".git"); }, true},
      {"a .git above the top", [&] { fs::create_directories(root.path() / ".git"); }, true},
      {"the top's .git removed", [&] { fs::remove_all(top / ".git"); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    const int before = git.asked;
    step.apply();
    backdateGitFiles(root.path());
    const auto first = cache.resolve(cwd.string());
    EXPECT_EQ(git.asked, before + (step.asksAgain ? 1 : 0));
    EXPECT_EQ(first, "/top-" + std::to_string(git.asked));
    EXPECT_EQ(cache.resolve(cwd.string()), first);
    EXPECT_EQ(git.asked, before + (step.asksAgain ? 1 : 0));
  }
}

TEST(GitRootCache, FollowsALinkOnTheWayThatPointsElsewhere) {
  TempRoot root;
  fs::create_directories(root.path() / "one" / "work");
  fs::create_directories(root.path() / "two" / "work");
  fs::create_directory_symlink(root.path() / "one", root.path() / "link");
  const auto cwd = (root.path() / "link" / "work").string();
  FakeGit git;
  GitRootCache cache(git.lookup());
  EXPECT_EQ(cache.resolve(cwd), "/top-1");
  EXPECT_EQ(cache.resolve(cwd), "/top-1");
  fs::remove(root.path() / "link");
  fs::create_directory_symlink(root.path() / "two", root.path() / "link");
  EXPECT_EQ(cache.resolve(cwd), "/top-2");
}

TEST(GitRootCache, KeepsNoAnswerThatMayChangeOnItsOwn) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  fs::create_directories(cwd);
  FakeGit git;
  GitRootCache cache(git.lookup());

  git.isSettled = false;  // git not found or timed out
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-1");
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-2");

  git.isSettled = true;
  EXPECT_EQ(cache.resolve((root.path() / "missing").string()), "/top-3");
  EXPECT_EQ(cache.resolve((root.path() / "missing").string()), "/top-4");

  // A config written just now could change again within the same tick of the file clock.
  writeText(cwd / ".git" / "config", "[core]\n");
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-5");
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-6");
  backdateGitFiles(root.path());
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-7");
  EXPECT_EQ(cache.resolve(cwd.string()), "/top-7");
}

TEST(GitRootCacheThreads, ConcurrentCallersShareOneAnswer) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  fs::create_directories(cwd);
  std::atomic<int> asked{0};
  GitRootCache cache([&asked](const std::string& directory) {
    ++asked;
    return GitRootLookup{directory + "/..", true};
  });
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 200;
  std::atomic<int> wrong{0};
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&cache, &wrong, &cwd] {
        for (int call = 0; call < kCallsPerThread; ++call) {
          if (cache.resolve(cwd.string()) != cwd.string() + "/..") ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  // Callers that found nothing remembered yet may each have asked, but no more than once.
  EXPECT_GE(asked.load(), 1);
  EXPECT_LE(asked.load(), kThreads);
}

}  // namespace
}  // namespace brivel::agent
