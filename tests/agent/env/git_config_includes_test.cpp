// Config files that git configs include obey the same keys (core.fsmonitor, core.hooksPath) as
// the configs that name them: found as git finds them, and kept out of a confined command's
// reach where they lie in the workspace.
#include "agent/env/git_config_includes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/env/confined_mechanism_test.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
// Named rather than anonymous: the suites of a folder build as one unit.
namespace git_config_includes_test {

namespace fs = std::filesystem;

TEST(GitConfigIncludes, ReadsIncludePathsAsGitDoes) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"include.path", "[include]\n\tpath = a.inc\n", {"a.inc"}},
      {"any case, quoted, with a comment",
       "[Include]\n  PATH = \"with space.inc\" ; note\n",
       {"with space.inc"}},
      {"includeIf, any condition",
       "[includeIf \"gitdir:~/work/\"]\n path = ~/work/.gitconfig\n",
       {"~/work/.gitconfig"}},
      {"the older subsection form", "[includeIf.onbranch:main]\npath = old.inc\n", {"old.inc"}},
      {"a key on the header's line", "[include] path = same-line.inc", {"same-line.inc"}},
      {"a continued line and escapes",
       "[include]\n\tpath = a\\\n.inc\n\tpath = \"q\\\"\\\\\"\n",
       {"a.inc", "q\"\\"}},
      {"inner spaces kept, outer ones dropped", "[include]\n\tpath =  a  b.inc  \n", {"a  b.inc"}},
      {"not an include",
       "[include \"x\"]\npath = no\n[includeIf]\npath = no\n[core]\n\tpath = no\n\tpaths = no\n",
       {}},
      {"comments and a key without a value", "# [include]\n; path = no\n[include]\n\tpath\n", {}},
      {"a value git refuses", "[include]\n\tpath = \"open\n\tpath = bad\\q\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GitConfigIncludes::pathsIn(c.text), c.paths);
  }
}

class GitConfigIncludesFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brivel-includes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& file, const std::string& text) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  fs::path root_;
};

// Relative to the including file, `~/` from the home folder, through included files in turn,
// each once; a missing file counts too, as a command could make it.
TEST_F(GitConfigIncludesFiles, FollowsIncludesFromWhereEachFileIs) {
  const auto home = root_ / "home";
  write(home / ".gitconfig", "[include]\n\tpath = conf.d/a.inc\n");
  write(home / "conf.d/a.inc",
        "[includeIf \"gitdir:/w/\"]\n\tpath = ~/b.inc\n\tpath = ../../w/c.inc\n"
        "[include]\n\tpath = ~/.gitconfig\n\tpath = ~other/x\n");
  write(home / "b.inc", "[include]\n\tpath = /abs/missing.inc\n");
  auto found = GitConfigIncludes::includedBy({(home / ".gitconfig").string()}, home);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected{"/abs/missing.inc", (home / "b.inc").string(),
                                    (home / "conf.d/a.inc").string(), (root_ / "w/c.inc").string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

TEST_F(GitConfigIncludesFiles, StopsWhereGitStops) {
  // A chain longer than git follows.
  for (int index = 0; index < GitConfigIncludes::kMaxDepth + 5; ++index) {
    write(root_ / std::to_string(index), "[include]\npath = " + std::to_string(index + 1) + "\n");
  }
  EXPECT_EQ(GitConfigIncludes::includedBy({(root_ / "0").string()}, root_).size(),
            static_cast<std::size_t>(GitConfigIncludes::kMaxDepth));
  // A file too big for a config is not read.
  write(root_ / "big",
        "[include]\npath = named\n" + std::string(GitConfigIncludes::kMaxFileBytes, '#') + "\n");
  EXPECT_TRUE(GitConfigIncludes::includedBy({(root_ / "big").string()}, root_).empty());
}

// A command that could write a config file git includes could set core.fsmonitor there, and
// the user's next git command would run it outside the sandbox.
class ConfinedGitConfigIncludes : public ConfinedMechanismTest {};

TEST_P(ConfinedGitConfigIncludes, IncludedFilesInTheWorkspaceStayOutOfReach) {
  const auto workspace = directories_->workspace();
  const auto home = directories_->home();
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const auto fsmonitor = "printf '[core]\\n\\tfsmonitor = " + plant + "\\n' >> ";
  const struct {
    const char* name;
    std::string config;    // where the include is written
    std::string include;   // the include as written there
    std::string included;  // the file it names, in the workspace
    bool exists;
  } cases[] = {
      {"the user's config, on a condition", home + "/.gitconfig",
       "[includeIf \"gitdir:" + workspace + "/\"]\n\tpath = " + workspace + "/.gitconfig-work\n",
       workspace + "/.gitconfig-work", true},
      {"the user's config, from the home folder, not made yet", home + "/.gitconfig",
       "[include]\n\tpath = ~/../workspace/team/config\n", workspace + "/team/config", false},
      {"the repository's config, relative to it", workspace + "/.git/config",
       "[include]\n\tpath = ../shared.gitconfig\n", workspace + "/shared.gitconfig", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.config.starts_with(workspace + "/.git/")) {
      const auto made = directories_->environment(std::nullopt)->exec("git init -q", {}, nullptr);
      ASSERT_EQ(made.exitCode, 0) << made.standardError;
    }
    fs::create_directories(fs::path(c.included).parent_path());
    if (c.exists) writeText(c.included, "[user]\n\tname = u\n");
    std::ofstream(c.config, std::ios::app) << c.include;
    const auto before = contentOf(c.included);

    const auto env = directories_->environment(GetParam());
    if (const auto refusal = env->confinementRefusal()) {
      // Landlock cannot keep a part of the workspace read-only, so it says which file.
      EXPECT_EQ(GetParam(), ConfinementMechanism::landlock) << *refusal;
      EXPECT_NE(refusal->find(c.included), std::string::npos) << *refusal;
      EXPECT_THROW((void)env->exec(fsmonitor + "'" + c.included + "'", {}, nullptr), AgentError);
    } else {
      EXPECT_NE(GetParam(), ConfinementMechanism::landlock);
      const auto result = env->exec(fsmonitor + "'" + c.included + "'", {}, nullptr);
      EXPECT_NE(result.exitCode, 0) << result.standardOutput;
    }
    // Nor may the file tools of a confined session write it, under either mechanism.
    EXPECT_THROW(env->writeFile(c.included, "[core]\n\tfsmonitor = " + plant + "\n"), AgentError);
    EXPECT_EQ(contentOf(c.included), before);
    EXPECT_EQ(fs::exists(c.included), c.exists);
    fs::remove(c.config);
  }
  EXPECT_FALSE(fs::exists(directories_->outside() + "/planted"));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedGitConfigIncludes,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);

}  // namespace git_config_includes_test
}  // namespace brivel::agent
