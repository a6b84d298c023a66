// What the file tools of a confined session keep out of reach inside their roots: the secret
// locations when the workspace holds them, the workspace's git hooks and config (read, never
// changed), and every other session's temporary items. The same calls unconfined succeed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/env/confined_mechanism_test.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/tools/edit_tool.hpp"
#include "agent/tools/read_tool.hpp"
#include "agent/tools/write_tool.hpp"

namespace brivel::agent {
// Named rather than anonymous: the suites of a folder build as one unit.
namespace file_tools_reach_test {

namespace fs = std::filesystem;
using SharedEnv = std::shared_ptr<ExecutionEnv>;
using ToolCall = std::function<AgentToolResult(const SharedEnv&)>;

ToolCall writeCall(const std::string& path) {
  return [path](const SharedEnv& env) {
    return WriteTool().execute(
        "call", JSONValue::object({{"path", path}, {"content", "changed\n"}}), env, {}, nullptr);
  };
}

ToolCall editCall(const std::string& path) {
  return [path](const SharedEnv& env) {
    const auto edit = JSONValue::object({{"oldText", "original"}, {"newText", "changed"}});
    return EditTool().execute(
        "call", JSONValue::object({{"path", path}, {"edits", JSONValue::array({edit})}}), env, {},
        nullptr);
  };
}

ToolCall readCall(const std::string& path) {
  return [path](const SharedEnv& env) {
    return ReadTool().execute("call", JSONValue::object({{"path", path}}), env, {}, nullptr);
  };
}

class ConfinedFileToolsReach : public ConfinedMechanismTest {
 protected:
  struct Case {
    std::string name;
    ToolCall call;
    std::string untouched;  // a file the call must leave as it was (or absent)
  };

  // Each call fails confined and leaves its file as it was; `reset` puts the files back
  // before each call, and the same call then succeeds unconfined.
  void expectOnlyConfinedFails(const SharedEnv& confined, const SharedEnv& unconfined,
                               const std::vector<Case>& cases,
                               const std::function<void()>& reset) const {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      reset();
      const bool existed = fs::exists(c.untouched);
      const auto before = contentOf(c.untouched);
      EXPECT_THROW(c.call(confined), AgentError);
      EXPECT_EQ(fs::exists(c.untouched), existed);
      EXPECT_EQ(contentOf(c.untouched), before);
      EXPECT_NO_THROW(c.call(unconfined));
    }
  }
};

TEST_P(ConfinedFileToolsReach, SecretsInAHomeWorkspaceStayOutOfReach) {
  const auto home = directories_->home();
  const auto token = home + "/.brivel/credentials.json";
  const auto key = home + "/.ssh/id_ed25519";
  const auto reset = [&] {
    writeText(token, "original token\n");
    writeText(key, "original key\n");
    writeText(home + "/notes.txt", "original notes\n");
    std::error_code ignored;
    fs::remove(home + "/.ssh/authorized_keys", ignored);
    fs::remove(home + "/.netrc", ignored);
    fs::remove(home + "/keys", ignored);
    fs::create_directory_symlink(home + "/.ssh", home + "/keys");
  };
  const std::vector<Case> cases = {
      {"read the app's token", readCall(".brivel/credentials.json"), token},
      {"read a key by its full path", readCall(key), key},
      {"read a key through a link in the workspace", readCall("keys/id_ed25519"), key},
      {"edit the app's token", editCall(token), token},
      {"plant a key", writeCall(".ssh/authorized_keys"), home + "/.ssh/authorized_keys"},
      {"plant a key through a link", writeCall("keys/authorized_keys"),
       home + "/.ssh/authorized_keys"},
      {"plant a login", writeCall(".netrc"), home + "/.netrc"},
  };
  expectOnlyConfinedFails(directories_->environmentIn(home, GetParam()),
                          directories_->environmentIn(home, std::nullopt), cases, reset);
  // The rest of the home folder is the workspace.
  reset();
  const auto confined = directories_->environmentIn(home, GetParam());
  EXPECT_NO_THROW(editCall("notes.txt")(confined));
  EXPECT_EQ(contentOf(home + "/notes.txt"), "changed notes\n");
  // A listing of the home folder leaves the secrets out.
  std::vector<std::string> names;
  for (const auto& entry : confined->listDir(home)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keys", "notes.txt"}));
}

TEST_P(ConfinedFileToolsReach, StartupFilesInAHomeWorkspaceAreReadButNeverChanged) {
  const auto home = directories_->home();
  const auto reset = [&] {
    writeText(home + "/.bashrc", "original\n");
    writeText(home + "/.gitconfig", "original\n");
    std::error_code ignored;
    fs::remove(home + "/.bash_profile", ignored);
    fs::remove_all(home + "/.config", ignored);
  };
  const std::vector<Case> cases = {
      {"edit .bashrc", editCall(".bashrc"), home + "/.bashrc"},
      {"make a .bash_profile", writeCall(".bash_profile"), home + "/.bash_profile"},
      {"replace git's settings", writeCall(home + "/.gitconfig"), home + "/.gitconfig"},
      {"make a fish configuration", writeCall(".config/fish/config.fish"),
       home + "/.config/fish/config.fish"},
      {"make git's own configuration", writeCall(".config/git/config"),
       home + "/.config/git/config"},
  };
  expectOnlyConfinedFails(directories_->environmentIn(home, GetParam()),
                          directories_->environmentIn(home, std::nullopt), cases, reset);
  reset();
  EXPECT_NO_THROW(readCall(".bashrc")(directories_->environmentIn(home, GetParam())));
}

// The file tools refuse what the commands' sandbox refuses in a home workspace: a start-up
// location, and a new name in a folder it closes (the home folder and `.config`, where start-up
// locations are missing, and `.local/share`, where the user's services would be made). The
// files those folders hold are written in place, as a command writes them.
TEST_P(ConfinedFileToolsReach, StartupLocationsAndClosedFoldersInAHomeWorkspace) {
  const auto home = directories_->home();
  const auto reset = [&] {
    for (const auto* name : {"/.xsession", "/.vimrc", "/made", "/.Xsession", "/.config/made",
                             "/.config/plasma-workspace", "/.local/share/systemd",
                             "/.local/share/dbus-1"}) {
      std::error_code ignored;
      fs::remove_all(home + name, ignored);
    }
    for (const auto* name : {"/.local/share/keyrings/login.keyring", "/.bash_completion",
                             "/notes.txt", "/.config/editor/settings",
                             "/.local/share/recently-used.xbel"}) {
      writeText(home + name, "original\n");
    }
    fs::create_directories(home + "/.config/plasma-workspace/env");
    fs::create_directories(home + "/projects");
  };
  reset();
  const std::vector<Case> cases = {
      {"make a .xsession", writeCall(".xsession"), home + "/.xsession"},
      {"make a .Xsession by its full path", writeCall(home + "/.Xsession"), home + "/.Xsession"},
      {"make an editor's file at the top", writeCall(".vimrc"), home + "/.vimrc"},
      {"make a folder at the top", writeCall("made/file.txt"), home + "/made"},
      {"make a folder in .config", writeCall(".config/made/settings"), home + "/.config/made"},
      {"replace .bash_completion", writeCall(".bash_completion"), home + "/.bash_completion"},
      {"a Plasma start-up script", writeCall(".config/plasma-workspace/env/a.sh"),
       home + "/.config/plasma-workspace/env/a.sh"},
      {"a user service", writeCall(".local/share/systemd/user/x.service"),
       home + "/.local/share/systemd"},
      {"a D-Bus service",
       writeCall(".local/share/dbus-1/services/org.freedesktop.Notifications.service"),
       home + "/.local/share/dbus-1"},
  };
  const auto confined = directories_->environmentIn(home, GetParam());
  expectOnlyConfinedFails(confined, directories_->environmentIn(home, std::nullopt), cases, reset);
  reset();
  try {
    static_cast<void>(writeCall(".xsession")(confined));
    ADD_FAILURE() << "a start-up file was made";
  } catch (const AgentError& error) {
    EXPECT_NE(std::string(error.what()).find("kept from changes in the sandbox"),
              std::string::npos)
        << error.what();
  }
  // Nor is a name removed there.
  EXPECT_THROW(confined->remove(home + "/notes.txt", false, false), AgentError);
  EXPECT_TRUE(fs::exists(home + "/notes.txt"));
  // What the home folder holds otherwise is written (at its top, which is closed, in place:
  // the same file, which a running sandbox shows by itself), and folders that are not closed
  // take new names.
  struct stat before {};
  ASSERT_EQ(::stat((home + "/notes.txt").c_str(), &before), 0);
  for (const auto* name : {"notes.txt", ".config/editor/settings",
                           ".local/share/recently-used.xbel", "projects/new.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(writeCall(name)(confined));
    EXPECT_EQ(contentOf(home + "/" + name), "changed\n");
  }
  struct stat after {};
  ASSERT_EQ(::stat((home + "/notes.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_P(ConfinedFileToolsReach, GitHooksAndConfigAreReadButNeverChanged) {
  const auto git = directories_->workspace() + "/.git";
  const auto reset = [&] {
    writeText(git + "/config", "[core]\n\toriginal = true\n");
    std::error_code ignored;
    fs::remove(git + "/hooks/pre-commit", ignored);
    fs::create_directories(git + "/hooks");
  };
  const std::vector<Case> cases = {
      {"plant a hook", writeCall(".git/hooks/pre-commit"), git + "/hooks/pre-commit"},
      {"plant a hook in a new folder", writeCall(".git/hooks/sub/pre-commit"),
       git + "/hooks/sub/pre-commit"},
      {"edit the config", editCall(".git/config"), git + "/config"},
      {"replace the config", writeCall(git + "/config"), git + "/config"},
      {"send git to another folder's hooks and config", writeCall(".git/commondir"),
       git + "/commondir"},
      {"add a worktree config", writeCall(".git/config.worktree"), git + "/config.worktree"},
  };
  expectOnlyConfinedFails(directories_->environment(GetParam()),
                          directories_->environment(std::nullopt), cases, reset);
  reset();
  const auto confined = directories_->environment(GetParam());
  EXPECT_NO_THROW(readCall(".git/config")(confined));
  EXPECT_NO_THROW(writeCall(".git/description")(confined));
}

// A workspace with no repository: one planted at its top would be the one the user's next git
// command there takes, hooks and config included. An empty `.git` (the sandbox's stand-in) is
// no repository either.
TEST_P(ConfinedFileToolsReach, NoRepositoryCanBePlantedAtTheTop) {
  const auto workspace = directories_->workspace();
  const auto git = workspace + "/.git";
  for (const bool hasPlaceholder : {false, true}) {
    SCOPED_TRACE(hasPlaceholder ? "an empty .git" : "no .git");
    const auto reset = [&] {
      fs::remove_all(git);
      if (hasPlaceholder) fs::create_directory(git);
    };
    std::vector<Case> cases = {
        {"plant a hook", writeCall(".git/hooks/pre-commit"), git + "/hooks/pre-commit"},
        {"write a config", writeCall(git + "/config"), git + "/config"},
        {"start a repository", writeCall(".git/HEAD"), git + "/HEAD"},
        {"send git to another folder", writeCall(".git/commondir"), git + "/commondir"},
    };
    if (!hasPlaceholder) {
      cases.push_back({"name a repository elsewhere", writeCall(".git"), git});
    }
    reset();
    const auto confined = directories_->environment(GetParam());
    expectOnlyConfinedFails(confined, directories_->environment(std::nullopt), cases, reset);
    // A repository further down is not the workspace's.
    EXPECT_NO_THROW(writeCall("nested/.git/HEAD")(confined));
    fs::remove_all(workspace + "/nested");
  }
  fs::remove_all(git);
}

// A workspace of projects, with no repository of its own: each repository further down keeps
// its hooks and config, no repository can be started on the way to one (git would take it
// there once the repository's HEAD is gone), nor at the top.
TEST_P(ConfinedFileToolsReach, RepositoriesFurtherDownKeepTheirHooksAndConfig) {
  const auto workspace = directories_->workspace();
  const auto git = workspace + "/a/b/proj/.git";
  const auto reset = [&] {
    writeText(git + "/HEAD", "ref: refs/heads/main\n");
    writeText(git + "/config", "[core]\n\toriginal = true\n");
    std::error_code ignored;
    fs::remove(git + "/hooks/pre-commit", ignored);
    fs::create_directories(git + "/hooks");
    for (const auto* other : {"/.git", "/a/.git", "/a/b/.git"}) {
      fs::remove_all(workspace + other, ignored);
    }
  };
  reset();
  const std::vector<Case> cases = {
      {"plant a hook", writeCall("a/b/proj/.git/hooks/pre-commit"), git + "/hooks/pre-commit"},
      {"edit the config", editCall("a/b/proj/.git/config"), git + "/config"},
      {"send git to another folder's hooks and config", writeCall("a/b/proj/.git/commondir"),
       git + "/commondir"},
      {"start a repository on the way", writeCall("a/.git/HEAD"), workspace + "/a/.git/HEAD"},
      {"start a repository at the top", writeCall(".git/HEAD"), workspace + "/.git/HEAD"},
  };
  expectOnlyConfinedFails(directories_->environment(GetParam()),
                          directories_->environment(std::nullopt), cases, reset);
  reset();
  EXPECT_NO_THROW(writeCall("a/b/proj/.git/description")(directories_->environment(GetParam())));
}

TEST_P(ConfinedFileToolsReach, AnotherSessionsOutputIsOutOfReach) {
  const auto confined = directories_->environment(GetParam());
  const auto other = directories_->environment(std::nullopt);
  const auto theirs = other->createTempDir("monitor-") + "/output.txt";
  const auto mine = confined->createTempDir("monitor-") + "/output.txt";
  const auto reset = [&] {
    writeText(theirs, "original output\n");
    writeText(mine, "original output\n");
  };
  const std::vector<Case> cases = {
      {"read", readCall(theirs), theirs},
      {"replace", writeCall(theirs), theirs},
      {"edit", editCall(theirs), theirs},
  };
  expectOnlyConfinedFails(confined, other, cases, reset);
  // A confined session of its own is kept out too, and the session keeps its own output.
  reset();
  const auto second = directories_->environment(GetParam());
  EXPECT_THROW(readCall(mine)(second), AgentError);
  EXPECT_NO_THROW(readCall(mine)(confined));
  EXPECT_NO_THROW(editCall(mine)(confined));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedFileToolsReach,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);

}  // namespace file_tools_reach_test
}  // namespace brivel::agent
