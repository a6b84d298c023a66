#include "agent/resources/git_root_lookup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/config/config_test_support.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempRoot;
using test::writeText;

// Far beyond the limit the lookups get here: only a lookup that waits for a hung git out
// comes near it.
constexpr auto kHangBound = 20s;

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
  } cases[] = {
      {"answers", "echo /top/of/tree", "/top/of/tree", true},
      {"finds no work tree", "echo 'fatal: not a git repository' >&2; exit 128", cwd, true},
      {"hangs", "sleep 30", cwd, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto git = root.path() / "bin" / row.name / "git";
    writeText(git, "#!/bin/sh\n" + row.script + "\n");
    fs::permissions(git, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const auto lookup = lookUpGitRootWith(cwd, git.string(), 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
    EXPECT_EQ(lookup.root, row.root);
    EXPECT_EQ(lookup.isSettled, row.isSettled);
  }
}

}  // namespace
}  // namespace brivel::agent
