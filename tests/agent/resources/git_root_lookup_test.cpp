#include "agent/resources/git_root_lookup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/config/config_test_support.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempRoot;
using test::writeText;

// A git that answers gets a limit no busy machine reaches, so that only the hanging one is
// stopped by its limit; a lookup stops that one long before its sleep ends.
constexpr auto kAnswerLimit = std::chrono::milliseconds(test_support::kAnswerBound);
constexpr auto kHangLimit = 300ms;
constexpr auto kHangBound = 60s;

// A git that answers, one that finds no work tree, and one that hangs: only a git that gave
// its answer settles the question.
TEST(GitRootLookup, SettlesOnlyWhatGitAnsweredInTime) {
  TempRoot root;
  const auto cwd = (root.path() / "work").string();
  fs::create_directories(cwd);
  const struct {
    std::string name;
    std::string script;
    std::string root;
    bool isSettled;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"answers", "echo /top/of/tree", "/top/of/tree", true, kAnswerLimit},
      {"finds no work tree", "echo 'fatal: not a git repository' >&2; exit 128", cwd, true,
       kAnswerLimit},
      {"hangs", "sleep 120", cwd, false, kHangLimit},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto git = root.path() / "bin" / row.name / "git";
    writeText(git, "#!/bin/sh\n" + row.script + "\n");
    fs::permissions(git, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const auto lookup = lookUpGitRootWith(cwd, git.string(), row.limit);
    if (row.limit == kHangLimit) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
    }
    EXPECT_EQ(lookup.root, row.root);
    EXPECT_EQ(lookup.isSettled, row.isSettled);
  }
}

// Where no repository can be, the answer comes without git; it must be the one git gives,
// and every place where a repository may be must still be asked.
TEST(GitRootLookup, AnswersAsGitDoesWithOrWithoutRunningIt) {
  if (!fs::exists(kGitProgram)) GTEST_SKIP() << "no git at " << kGitProgram;
  TempRoot root;
  const auto plain = root.path() / "plain" / "deeper";
  const auto tree = root.path() / "tree";
  const auto bare = root.path() / "bare.git";
  fs::create_directories(plain);
  fs::create_directories(tree / "sub");
  fs::create_directories(bare);
  const auto git = [](const fs::path& where, const std::string& arguments) {
    const auto command =
        "cd '" + where.string() + "' && /usr/bin/git " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  git(tree, "init -q");
  git(bare, "init -q --bare");
  git(bare, "config core.worktree '" + tree.string() + "'");
  const fs::path cases[] = {plain, root.path(), tree, tree / "sub", bare};
  for (const auto& cwd : cases) {
    SCOPED_TRACE(cwd.string());
    const auto quick = lookUpGitRoot(cwd.string());
    const auto asked = lookUpGitRootWith(cwd.string(), std::string(kGitProgram), kAnswerLimit);
    EXPECT_EQ(quick.root, asked.root);
    EXPECT_EQ(quick.isSettled, asked.isSettled);
  }
}

}  // namespace
}  // namespace brivel::agent
