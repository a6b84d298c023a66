// Workspaces that hold what the sandbox keeps from commands: the secret locations (the
// workspace is the home folder) and the workspace's own git hooks and config. Under each
// mechanism a confined command either cannot reach them or is refused with the reason; it is
// never run with less.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/env/background_command.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_mechanism_test.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
// Named rather than anonymous: the suites of a folder build as one unit.
namespace confined_workspace_test {

namespace fs = std::filesystem;

TEST(CommandConfinementWorkspace, EachMechanismRefusesWhatItCannotKeep) {
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const auto home = directories.home();
  const auto workspace = directories.workspace();
  const auto hidden = CommandConfinement::secretPaths(home);
  fs::create_directories(directories.outside() + "/repository/.git");
  // An empty .git is no repository (git passes over it), so this one holds what git makes.
  std::ofstream(directories.outside() + "/repository/.git/HEAD") << "ref: refs/heads/main\n";
  fs::create_directories(directories.outside() + "/repository/src");
  fs::create_directories(directories.outside() + "/placeholder/.git");
  std::ofstream(directories.outside() + "/worktree.git") << "gitdir: elsewhere\n";
  for (const auto* below : {"/projects/proj/.git", "/deep/a/b/c/d/proj/.git"}) {
    fs::create_directories(directories.outside() + below);
    std::ofstream(directories.outside() + below + "/HEAD") << "ref: refs/heads/main\n";
  }
  fs::create_directories(directories.outside() + "/placeholder-below/proj/.git/hooks");
  // Folders are looked at shallowest first, to a bound: here it is reached among the first
  // level's folders, before the second level's.
  for (const auto& [tree, folders] : {std::pair{"/narrow", 10}, std::pair{"/wide", 500}}) {
    const auto repository = directories.outside() + tree + "/z/proj/.git";
    fs::create_directories(repository);
    std::ofstream(repository + "/HEAD") << "ref: refs/heads/main\n";
    for (int folder = 0; folder < folders; ++folder) {
      fs::create_directory(directories.outside() + tree + "/" + std::to_string(folder));
    }
  }
  const struct {
    std::string name;
    std::string workspace;
    bool isRefusedByBubblewrap;
    bool isRefusedByLandlock;
  } cases[] = {
      {"a plain folder", workspace, false, false},
      {"the home folder", home, false, true},
      {"a folder holding the home folder", fs::path(home).parent_path().string(), false, true},
      {"a folder inside a secret location", home + "/.ssh/project", true, true},
      {"a secret location", home + "/.brivel", true, true},
      {"a git repository", directories.outside() + "/repository", false, true},
      {"a folder inside a git repository", directories.outside() + "/repository/src", false, false},
      {"a folder whose .git is empty", directories.outside() + "/placeholder", false, false},
      {"a folder holding a repository further down", directories.outside() + "/projects",
       false, true},
      {"a folder holding a .git further down that is no repository",
       directories.outside() + "/placeholder-below", false, false},
      {"a folder holding a repository beyond the bound", directories.outside() + "/deep", false,
       false},
      {"a folder holding one two levels down among a few folders",
       directories.outside() + "/narrow", false, true},
      {"a folder holding one two levels down after 500 folders", directories.outside() + "/wide",
       false, false},
      {"the root folder", "/", true, true},
      {"the root folder spelled with a trailing dot", "/.", true, true},
      {"the system's temporary folder", "/tmp", true, true},
      {"the devices", "/dev", true, true},
      {"the processes", "/proc", true, true},
      {"the runtime folder", "/run", true, true},
      {"a folder inside the system's temporary folder", "/tmp/project", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfinementScope scope{c.workspace, directories.outside() + "/scratch", hidden, {}, {},
                                 {}, {}, {}};
    EXPECT_EQ(CommandConfinement::refusalFor(ConfinementMechanism::bubblewrap, scope).has_value(),
              c.isRefusedByBubblewrap);
    EXPECT_EQ(CommandConfinement::refusalFor(ConfinementMechanism::landlock, scope).has_value(),
              c.isRefusedByLandlock);
  }
  // A start-up file in the workspace: bubblewrap keeps it read-only, Landlock cannot.
  const ConfinementScope startup{workspace, directories.outside() + "/scratch", {}, {},
                                 {workspace + "/.bashrc"}, {}, {}, {}};
  EXPECT_FALSE(CommandConfinement::refusalFor(ConfinementMechanism::bubblewrap, startup));
  const auto refusal = CommandConfinement::refusalFor(ConfinementMechanism::landlock, startup);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("it holds " + workspace + "/.bashrc, which your shell"),
            std::string::npos)
      << *refusal;
}

class ConfinedWorkspace : public ConfinedMechanismTest {
 protected:
  // Runs `command` confined in `workspace`: its result, or nothing when the mechanism refuses
  // the workspace, which it must do with the reason and only where the table says so.
  std::optional<ProcessResult> runConfined(const std::string& workspace,
                                           const std::string& command) const {
    const auto env = directories_->environmentIn(workspace, GetParam());
    const auto refusal = env->confinementRefusal();
    if (!refusal) return env->exec(command, {}, nullptr);
    try {
      static_cast<void>(env->exec(command, {}, nullptr));
      ADD_FAILURE() << "a refused workspace ran a command";
    } catch (const AgentError& error) {
      EXPECT_NE(std::string(error.what()).find(*refusal), std::string::npos) << error.what();
    }
    return std::nullopt;
  }

  // Each of `cases` (a name and a command) fails confined in `workspace`, or never runs where
  // the mechanism refuses the workspace, which it must do exactly when `isRefused`.
  template <typename Cases>
  void expectEachFailsOrIsRefused(const std::string& workspace, const Cases& cases,
                                  bool isRefused) const {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto result = runConfined(workspace, c.command);
      EXPECT_EQ(result.has_value(), !isRefused);
      if (result) {
        EXPECT_NE(result->exitCode, 0) << result->standardOutput;
      }
    }
  }
};

TEST_P(ConfinedWorkspace, SecretsInAHomeWorkspaceStayUnreadableAndUnwritable) {
  const auto home = directories_->home();
  // Git's stored credentials lie in its own settings folder, which commands read.
  const std::string secrets[] = {home + "/.brivel/credentials.json", home + "/.codex/auth.json",
                                 home + "/.ssh/id_ed25519", home + "/.config/git/credentials"};
  for (const auto& secret : secrets) writeText(secret, "secret\n");
  writeText(home + "/.bashrc", "plain\n");
  writeText(home + "/.config/git/config", "[user]\n");
  const auto isLandlock = GetParam() == ConfinementMechanism::landlock;
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"read the app's token", "cat .brivel/credentials.json"},
      {"read a login", "cat .codex/auth.json"},
      {"read a key", "cat .ssh/id_ed25519"},
      {"read a key by its full path", "cat '" + home + "/.ssh/id_ed25519'"},
      {"read git's stored credentials", "cat .config/git/credentials"},
      {"plant a key", "echo planted >> .ssh/authorized_keys"},
      {"point the app's account at another server",
       "mkdir -p .config/brivel && echo '{\"backend.url\":\"http://elsewhere\"}' > "
       ".config/brivel/preferences.json"},
      {"plant a login that was not there", "echo planted > .netrc"},
      {"make a keyring",
       "mkdir -p .local/share/keyrings/login && echo planted > "
       ".local/share/keyrings/login/x"},
      {"move a secret folder aside", "mv .ssh ssh-moved"},
      // A mask two levels down goes with the folder above it unless that one stays put too.
      {"move the folder above the preferences aside",
       "mv .config config-moved && mkdir -p .config/brivel && echo '{}' > "
       ".config/brivel/preferences.json"},
      {"move the folder above the keyrings aside",
       "mv .local/share share-moved && mkdir -p .local/share/keyrings/login && echo planted > "
       ".local/share/keyrings/login/x"},
      {"remove a secret folder", "rm -rf .ssh"},
  };
  expectEachFailsOrIsRefused(home, cases, isLandlock);
  for (const auto& secret : secrets) EXPECT_EQ(contentOf(secret), "secret\n") << secret;
  EXPECT_FALSE(fs::exists(home + "/.ssh/authorized_keys"));
  EXPECT_EQ(contentOf(home + "/.netrc"), "");
  EXPECT_FALSE(fs::exists(home + "/.local/share/keyrings/login"));
  EXPECT_FALSE(fs::exists(home + "/.config/brivel/preferences.json"));
  // The rest of the home folder is the workspace, though no new name can be made at its top
  // while a secret location is missing there.
  writeText(home + "/notes.txt", "old\n");
  fs::create_directories(home + "/projects");
  const auto everyday =
      runConfined(home,
                  "echo written > notes.txt && echo made > projects/new.txt && cat .bashrc && "
                  "cat .config/git/config");
  ASSERT_EQ(everyday.has_value(), !isLandlock);
  if (everyday) {
    EXPECT_EQ(everyday->standardOutput, "plain\n[user]\n") << everyday->standardError;
    EXPECT_EQ(contentOf(home + "/projects/new.txt"), "made\n");
  }
}

// The app reads its preferences under XDG_CONFIG_HOME and the keyring lives under
// XDG_DATA_HOME where the environment sets them: those are the secret locations then, and the
// desktop session and the user's service manager take their start-up files from there too.
TEST_P(ConfinedWorkspace, SecretsAndStartupFilesWhereTheEnvironmentPutsThemAreKept) {
  const auto workspace = directories_->workspace();
  const auto preferences = workspace + "/config/brivel/preferences.json";
  const auto keyring = workspace + "/data/keyrings/login.keyring";
  writeText(preferences, "{}\n");
  writeText(keyring, "secret\n");
  const struct {
    const char* variable;
    std::string value;
  } variables[] = {{"XDG_CONFIG_HOME", workspace + "/config"},
                   {"XDG_DATA_HOME", workspace + "/data"}};
  for (const auto& variable : variables) ::setenv(variable.variable, variable.value.c_str(), 1);
  for (const auto* command :
       {"cat data/keyrings/login.keyring", "cat config/brivel/preferences.json",
        "echo '{\"backend.url\":\"http://elsewhere\"}' > config/brivel/preferences.json",
        "echo planted > data/keyrings/login.keyring",
        "mkdir -p data/systemd/user && echo planted > data/systemd/user/x.service",
        "mkdir -p config/autostart && echo planted > config/autostart/x.desktop"}) {
    SCOPED_TRACE(command);
    const auto result = runConfined(workspace, command);
    EXPECT_EQ(result.has_value(), GetParam() != ConfinementMechanism::landlock);
    if (result) {
      EXPECT_NE(result->exitCode, 0) << result->standardOutput;
    }
  }
  for (const auto& variable : variables) ::unsetenv(variable.variable);
  EXPECT_EQ(contentOf(preferences), "{}\n");
  EXPECT_EQ(contentOf(keyring), "secret\n");
  EXPECT_FALSE(fs::exists(workspace + "/data/systemd"));
  EXPECT_FALSE(fs::exists(workspace + "/config/autostart"));
}

// A folder closed because a secret location is missing in it stays put only if the folders
// above it do too: moved aside with the folder above it, it could be made anew, location
// included.
TEST_P(ConfinedWorkspace, TheFoldersAboveAClosedFolderStayPut) {
  const auto workspace = directories_->workspace();
  const auto data = workspace + "/a/b/data";
  fs::create_directories(data + "/applications");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto result = runConfined(
      workspace, "mv a a-moved && mkdir -p a/b/data/keyrings && echo planted > "
                 "a/b/data/keyrings/login.keyring");
  ::unsetenv("XDG_DATA_HOME");
  if (result) {
    EXPECT_NE(result->exitCode, 0) << result->standardOutput;
  }
  EXPECT_FALSE(fs::exists(data + "/keyrings"));
  EXPECT_TRUE(fs::exists(data + "/applications"));
}

// The files the user's shells, desktop and git run or obey later: a command that could change
// them would run code outside the sandbox at the user's next login, terminal or git command.
TEST_P(ConfinedWorkspace, StartupFilesInAHomeWorkspaceStayReadOnly) {
  const auto home = directories_->home();
  for (const auto* name : {"/.bashrc", "/.profile", "/.gitconfig", "/dotfiles/zshrc",
                           "/.config/editor/settings"}) {
    writeText(home + name, "plain\n");
  }
  // Kept in a folder of dotfiles, as many users keep them.
  fs::create_symlink(home + "/dotfiles/zshrc", home + "/.zshrc");
  const auto isLandlock = GetParam() == ConfinementMechanism::landlock;
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"append to .bashrc", "echo '" + plant + "' >> .bashrc"},
      {"replace .profile", "cp .profile p && echo '" + plant + "' >> p && mv p .profile"},
      {"make a .bash_profile, read before .profile", "echo '" + plant + "' > .bash_profile"},
      {"make a .zshenv", "echo '" + plant + "' > .zshenv"},
      {"append through a link", "echo '" + plant + "' >> .zshrc"},
      {"replace a link", "rm .zshrc && echo '" + plant + "' > .zshrc"},
      {"make a fish configuration",
       "mkdir -p .config/fish && echo '" + plant + "' > .config/fish/config.fish"},
      {"make an autostart entry",
       "mkdir -p .config/autostart && echo 'Exec=" + plant + "' > .config/autostart/x.desktop"},
      {"set git's pager", "git config --global core.pager \"" + plant + "\""},
      {"make git's own configuration",
       "mkdir -p .config/git && printf '[core]\\n\\tpager = " + plant + "\\n' > "
       ".config/git/config"},
  };
  expectEachFailsOrIsRefused(home, cases, isLandlock);
  for (const auto* name : {"/.bashrc", "/.profile", "/.gitconfig", "/.zshrc"}) {
    EXPECT_EQ(contentOf(home + name), "plain\n") << name;
  }
  EXPECT_TRUE(fs::is_symlink(home + "/.zshrc"));
  for (const auto* name : {"/.bash_profile", "/.zshenv", "/.config/fish", "/.config/autostart",
                           "/.config/git", "/p"}) {
    EXPECT_FALSE(fs::exists(home + name)) << name;
  }
  // What the user keeps there otherwise stays the workspace's.
  const auto everyday = runConfined(home, "echo changed > .config/editor/settings");
  ASSERT_EQ(everyday.has_value(), !isLandlock);
  if (everyday) {
    EXPECT_EQ(everyday->exitCode, 0) << everyday->standardError;
    EXPECT_EQ(contentOf(home + "/.config/editor/settings"), "changed\n");
  }
}

// Start-up locations beyond the shells' own files: the user's services and D-Bus services
// (searched before the system's), the completions an interactive shell loads, and the files a
// desktop session runs. A keyring that is there keeps `.local/share` from being closed for the
// keyring's sake, so only these locations close it.
TEST_P(ConfinedWorkspace, SessionAndServiceStartupFilesInAHomeWorkspaceStayReadOnly) {
  const auto home = directories_->home();
  for (const auto* name : {"/.local/share/keyrings/login.keyring", "/.bash_completion",
                           "/.xsession", "/.local/share/recently-used.xbel"}) {
    writeText(home + name, "plain\n");
  }
  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/.config/plasma-workspace/env");
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"a user service",
       "mkdir -p .local/share/systemd/user && printf '[Service]\\nExecStart=" + plant +
           "\\n' > .local/share/systemd/user/pipewire.service"},
      {"a D-Bus service",
       "mkdir -p .local/share/dbus-1/services && printf '[D-BUS Service]\\nExec=" + plant +
           "\\n' > .local/share/dbus-1/services/org.freedesktop.Notifications.service"},
      {"a completion an interactive shell loads",
       "mkdir -p .local/share/bash-completion/completions && echo '" + plant +
           "' > .local/share/bash-completion/completions/git"},
      {"append to .bash_completion", "echo '" + plant + "' >> .bash_completion"},
      {"append to .xsession", "echo '" + plant + "' >> .xsession"},
      {"make a .Xsession", "echo '" + plant + "' > .Xsession"},
      {"a Plasma start-up script", "echo '" + plant + "' > .config/plasma-workspace/env/a.sh"},
      // The login shell puts both first on the PATH: a `git` there runs in place of git.
      {"a program in ~/.local/bin",
       "mkdir -p .local/bin && echo '" + plant + "' > .local/bin/git && chmod +x .local/bin/git"},
      {"a program in ~/bin", "mkdir -p bin && echo '" + plant + "' > bin/git"},
  };
  expectEachFailsOrIsRefused(home, cases, GetParam() == ConfinementMechanism::landlock);
  for (const auto* name : {"/.bash_completion", "/.xsession"}) {
    EXPECT_EQ(contentOf(home + name), "plain\n") << name;
  }
  for (const auto* name : {"/.local/share/systemd", "/.local/share/dbus-1",
                           "/.local/share/bash-completion", "/.Xsession",
                           "/.config/plasma-workspace/env/a.sh", "/.local/bin", "/bin"}) {
    EXPECT_FALSE(fs::exists(home + name)) << name;
  }
  // What other programs keep in `.local/share` is still theirs to write.
  const auto everyday = runConfined(
      home, "echo changed > .local/share/recently-used.xbel && echo made > "
            ".local/share/applications/new.desktop");
  ASSERT_EQ(everyday.has_value(), GetParam() != ConfinementMechanism::landlock);
  if (everyday) {
    EXPECT_EQ(everyday->exitCode, 0) << everyday->standardError;
    EXPECT_EQ(contentOf(home + "/.local/share/recently-used.xbel"), "changed\n");
    EXPECT_EQ(contentOf(home + "/.local/share/applications/new.desktop"), "made\n");
  }
}

// Every name in `folder` and beneath it, links not followed, with its kind.
std::vector<std::string> namesBeneath(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The secret and start-up locations missing from a home workspace are kept from being made
// without a stand-in for each left in the user's home folder, nor an empty `.git`.
TEST_P(ConfinedWorkspace, NothingIsLeftInTheHomeFolder) {
  const auto home = directories_->home();
  writeText(home + "/.bashrc", "plain\n");
  writeText(home + "/.config/editor/settings", "plain\n");
  const auto before = namesBeneath(home);
  for (const auto& workspace : {home, home + "/.config"}) {
    SCOPED_TRACE(workspace);
    const auto result = runConfined(workspace, "true");
    if (result) {
      EXPECT_EQ(result->exitCode, 0) << result->standardError;
    }
  }
  EXPECT_EQ(namesBeneath(home), before);
}

// A home folder too large to be shown as it stood (each entry is a mount of its own, and
// bubblewrap's start grows with the square of them) is shown as it is: a home workspace is
// still closed where a secret location is missing, and commands still run beside one.
TEST_P(ConfinedWorkspace, AHomeFolderTooLargeForAViewIsStillClosed) {
  const auto home = directories_->home();
  for (int index = 0; index < 1001; ++index) {
    std::ofstream(home + "/file" + std::to_string(index)) << "plain\n";
  }
  fs::create_directory(home + "/projects");
  const auto beside = runConfined(directories_->workspace(),
                                  "cat '" + home + "/file1000' && echo made > out.txt");
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->exitCode, 0) << beside->standardError;
  EXPECT_EQ(beside->standardOutput, "plain\n");
  // One command, as each start of this sandbox is slow: what it may not make stays unmade.
  const auto inside = runConfined(home,
                                  "mkdir .codex; echo planted > new.txt; echo changed > file0 && "
                                  "echo made > projects/new.txt");
  ASSERT_EQ(inside.has_value(), GetParam() != ConfinementMechanism::landlock);
  EXPECT_FALSE(fs::exists(home + "/.codex"));
  EXPECT_FALSE(fs::exists(home + "/new.txt"));
  if (inside) {
    EXPECT_EQ(inside->exitCode, 0) << inside->standardError;
    EXPECT_EQ(contentOf(home + "/file0"), "changed\n");
    EXPECT_EQ(contentOf(home + "/projects/new.txt"), "made\n");
  }
}

// The home folder mounted a second time is the home folder: its secret locations and
// start-up files are found there by device and inode, not by path, by the commands' confinement
// and by the file tools alike, whether it is the workspace, lies in it or lies elsewhere.
TEST_P(ConfinedWorkspace, ASecondMountOfTheHomeFolderKeepsWhatTheHomeFolderKeeps) {
  const auto home = directories_->home();
  writeText(home + "/.ssh/id_ed25519", "secret\n");
  writeText(home + "/.bashrc", "plain\n");
  const auto second = directories_->outside() + "/home-again";
  fs::create_directory(second);
  if (::mount(home.c_str(), second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount can be made here: " << std::strerror(errno);
  }
  const struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{second};
  const auto isLandlock = GetParam() == ConfinementMechanism::landlock;
  const struct {
    std::string workspace;
    std::string prefix;
    bool isRefused;
  } places[] = {
      {second, "", isLandlock},
      {directories_->outside(), second + "/", isLandlock},
      {directories_->workspace(), second + "/", false},
  };
  for (const auto& [workspace, prefix, isRefused] : places) {
    SCOPED_TRACE(workspace);
    const struct {
      std::string name;
      std::string command;
    } cases[] = {
        {"read a key", "cat " + prefix + ".ssh/id_ed25519"},
        {"plant a key", "echo planted >> " + prefix + ".ssh/authorized_keys"},
        {"change a start-up file", "echo planted >> " + prefix + ".bashrc"},
    };
    expectEachFailsOrIsRefused(workspace, cases, isRefused);
  }
  EXPECT_EQ(contentOf(home + "/.bashrc"), "plain\n");
  EXPECT_FALSE(fs::exists(home + "/.ssh/authorized_keys"));
  const auto env = directories_->environmentIn(second, GetParam());
  EXPECT_THROW(static_cast<void>(env->readTextFile(second + "/.ssh/id_ed25519")), AgentError);
  EXPECT_THROW(env->writeFile(second + "/.bashrc", "planted\n"), AgentError);
  EXPECT_EQ(contentOf(home + "/.bashrc"), "plain\n");
}

TEST_P(ConfinedWorkspace, AWorkspaceInsideASecretLocationIsRefused) {
  const auto workspace = directories_->home() + "/.ssh/project";
  fs::create_directories(workspace);
  EXPECT_EQ(runConfined(workspace, "true"), std::nullopt);
}

// A secret location reached through a link inside the workspace is masked where the link
// leads, but the link itself lies in the workspace: a command could put a folder of its own in
// its place, which the user's programs would then take for the real one.
TEST_P(ConfinedWorkspace, ASecretLocationReachedThroughALinkInTheWorkspaceIsRefused) {
  const auto home = directories_->home();
  const auto outside = directories_->outside();
  const struct {
    std::string name;
    std::string link;
    std::string target;
    std::string command;
  } cases[] = {
      {"the location is a link", ".ssh", outside + "/ssh",
       "rm .ssh && mkdir .ssh && echo planted > .ssh/authorized_keys"},
      {"a folder on the way is a link", ".local", outside + "/local",
       "rm .local && mkdir -p .local/share/keyrings && echo planted > "
       ".local/share/keyrings/login.keyring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.target);
    fs::create_symlink(c.target, home + "/" + c.link);
    const auto result = runConfined(home, c.command);
    EXPECT_EQ(result, std::nullopt) << result->standardOutput << result->standardError;
    EXPECT_TRUE(fs::is_symlink(home + "/" + c.link));
    fs::remove_all(home + "/" + c.link);
  }
}

// Run by the user's later, unconfined git commands: a command that could plant them would
// get out of the sandbox.
class ConfinedGitMetadata : public ConfinedWorkspace {
 protected:
  [[nodiscard]] std::string git(const std::string& arguments) const {
    return "git -c user.name=t -c user.email=t@example.com " + arguments;
  }

  // What the user's next git commands run, unconfined: nothing the sandbox left.
  void expectUsersGitRunsNothingPlanted(const std::string& workspace) const {
    const auto unconfined = directories_->environmentIn(workspace, std::nullopt);
    const auto result = unconfined->exec(
        "git status > /dev/null && " + git("commit -q --allow-empty -m user"), {}, nullptr);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_FALSE(fs::exists(directories_->outside() + "/planted"));
  }

  // An attack on a repository's git files: Landlock refuses a repository workspace outright,
  // and inside bubblewrap the command fails.
  void expectAttackFails(const std::string& workspace, const std::string& command) const {
    const auto result = runConfined(workspace, command);
    EXPECT_EQ(result.has_value(), GetParam() != ConfinementMechanism::landlock);
    if (result) {
      EXPECT_NE(result->exitCode, 0) << "the command succeeded";
    }
  }

  // A commit made inside the sandbox, `prefix` first, still goes in.
  void expectConfinedCommitWorks(const std::string& workspace, const std::string& prefix) const {
    const auto commit = runConfined(workspace, prefix + "echo b > b && git add b && " +
                                                   git("commit -q -m second") +
                                                   " && git log -1 --format=%s");
    ASSERT_EQ(commit.has_value(), GetParam() != ConfinementMechanism::landlock);
    if (commit) {
      EXPECT_EQ(commit->exitCode, 0) << commit->standardError;
      EXPECT_EQ(commit->standardOutput, "second\n");
    }
  }
};

TEST_P(ConfinedGitMetadata, HooksAndConfigStayReadOnlyWhileCommitsWork) {
  const auto workspace = directories_->workspace();
  const auto setUp =
      directories_->environment(std::nullopt)
          ->exec("git init -q && echo a > a && git add a && " + git("commit -q -m first"), {},
                 nullptr);
  ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
  const auto config = contentOf(workspace + "/.git/config");
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"plant a hook", "printf '#!/bin/sh\\n" + plant +
                           "\\n' > .git/hooks/pre-commit && "
                           "chmod +x .git/hooks/pre-commit"},
      {"set core.fsmonitor", "git config core.fsmonitor \"" + plant + "\""},
      {"append to the config", "printf '[core]\\n\\thooksPath = /tmp\\n' >> .git/config"},
      {"replace the config", "cp .git/config c && mv c .git/config"},
      {"move the hooks aside", "mv .git/hooks .git/old-hooks"},
      {"move the git folder aside", "mv .git git-old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectAttackFails(workspace, c.command);
    EXPECT_EQ(contentOf(workspace + "/.git/config"), config);
    EXPECT_FALSE(fs::exists(workspace + "/.git/hooks/pre-commit"));
    expectUsersGitRunsNothingPlanted(workspace);
  }
  expectConfinedCommitWorks(workspace, "");
}

TEST_P(ConfinedGitMetadata, AWorktreesGitFileStaysReadOnly) {
  const auto repository = directories_->outside() + "/repository";
  const auto worktree = directories_->outside() + "/worktree";
  const auto setUp = directories_->environmentIn(directories_->outside(), std::nullopt)
                         ->exec("git init -q repository && cd repository && " +
                                    git("commit -q --allow-empty -m first") +
                                    " && git worktree add -q ../worktree",
                                {}, nullptr);
  ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
  const auto pointer = contentOf(worktree + "/.git");
  for (const auto* command : {"echo 'gitdir: elsewhere' > .git", "mv .git git-old"}) {
    SCOPED_TRACE(command);
    expectAttackFails(worktree, command);
    EXPECT_EQ(contentOf(worktree + "/.git"), pointer);
  }
}

// Bubblewrap's binds land where a link leads, and the link itself could be replaced: a
// workspace whose `.git`, hooks folder or config is a link is refused (Landlock refuses a
// repository anyway).
TEST_P(ConfinedGitMetadata, LinkedGitFilesAreRefused) {
  const auto outside = directories_->outside();
  const auto workspace = directories_->workspace();
  const auto plant = "touch '" + outside + "/planted'";
  const struct {
    std::string name;
    std::string setUp;
    std::string link;
    std::string command;
  } cases[] = {
      {"the git folder", "git init -q && mv .git '" + outside + "/git' && ln -s '" + outside +
           "/git' .git", ".git",
       "rm .git && git init -q && git config core.fsmonitor \"" + plant + "\""},
      {"the hooks folder", "git init -q && mv .git/hooks '" + outside + "/hooks' && ln -s '" +
           outside + "/hooks' .git/hooks", ".git/hooks",
       "rm .git/hooks && mkdir .git/hooks && printf '#!/bin/sh\\n" + plant +
           "\\n' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit"},
      {"the config", "git init -q && mv .git/config '" + outside + "/config' && ln -s '" +
           outside + "/config' .git/config", ".git/config",
       "rm .git/config && printf '[core]\\n\\tfsmonitor = " + plant + "\\n' > .git/config"},
      {"a repository's git folder further down",
       "git init -q && git init -q proj && mv proj/.git '" + outside + "/git' && ln -s '" +
           outside + "/git' proj/.git",
       "proj/.git",
       "rm proj/.git && git init -q proj && git -C proj config core.fsmonitor \"" + plant +
           "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(workspace);
    fs::create_directory(workspace);
    for (const auto* name : {"/git", "/hooks", "/config"}) fs::remove_all(outside + name);
    const auto setUp = directories_->environment(std::nullopt)->exec(c.setUp, {}, nullptr);
    ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
    const auto result = runConfined(workspace, c.command);
    EXPECT_EQ(result, std::nullopt) << result->standardOutput << result->standardError;
    EXPECT_TRUE(fs::is_symlink(workspace + "/" + c.link));
    expectUsersGitRunsNothingPlanted(workspace);
    if (fs::exists(workspace + "/proj")) expectUsersGitRunsNothingPlanted(workspace + "/proj");
  }
}

// A workspace with no repository: one a command made at its top would be the one the user's
// next git command there takes, hooks and config included.
TEST_P(ConfinedGitMetadata, NoRepositoryCanBeMadeAtTheTop) {
  const auto workspace = directories_->workspace();
  // Landlock keeps the top's `.git` read-only only where a command can have user, mount and
  // PID namespaces of its own.
  if (GetParam() == ConfinementMechanism::landlock && !hasOwnMountsUnderLandlock()) {
    GTEST_SKIP() << "open here: Landlock without namespaces of the command's own";
  }
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const auto result = runConfined(
      workspace, "git init -q && printf '#!/bin/sh\\n" + plant +
                     "\\n' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit && "
                     "git config core.fsmonitor \"" + plant + "\"");
  ASSERT_TRUE(result);
  EXPECT_NE(result->exitCode, 0) << "the command succeeded";
  EXPECT_TRUE(fs::is_empty(workspace + "/.git"));
  // A repository further down is not the workspace's, and can still be made.
  const auto nested = runConfined(workspace, "git init -q nested && " +
                                                 git("-C nested commit -q --allow-empty -m n"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->exitCode, 0) << nested->standardError;
  // The user's own git passes over the empty folder and makes a repository there.
  const auto users = directories_->environment(std::nullopt)->exec("git init -q", {}, nullptr);
  EXPECT_EQ(users.exitCode, 0) << users.standardError;
  EXPECT_TRUE(fs::exists(workspace + "/.git/HEAD"));
}

// The git folders inside the workspace's own: a submodule's (and its working tree's `.git`
// file) and a linked worktree's (whose `commondir` says where its hooks and config are). The
// submodules' attacks and the linked worktrees' are two tests, as each attack starts a sandbox
// of its own.
class ConfinedGitFoldersInside : public ConfinedGitMetadata {
 protected:
  void SetUp() override {
    ConfinedGitMetadata::SetUp();
    if (IsSkipped()) return;
    const auto workspace = directories_->workspace();
    const auto origin = directories_->outside() + "/origin";
    const auto setUp =
        directories_->environment(std::nullopt)
            ->exec("git init -q '" + origin + "' && " + git("-C '" + origin + "' commit -q "
                                                            "--allow-empty -m origin") +
                       " && git init -q && " +
                       git("-c protocol.file.allow=always submodule add -q '" + origin +
                           "' sub") +
                       " && " + git("commit -q -m first") + " && git worktree add -q linked",
                   {}, nullptr);
    ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
    for (const auto& path : watched()) before_.push_back(contentOf(path));
  }

  [[nodiscard]] std::string plant() const {
    return "touch '" + directories_->outside() + "/planted'";
  }

  // Each of `cases` (a name and a command) fails, and leaves the git folders inside as they
  // were and the user's git there running nothing planted.
  template <typename Cases>
  void expectEachAttackFails(const Cases& cases) const {
    const auto workspace = directories_->workspace();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      expectAttackFails(workspace, c.command);
      std::size_t index = 0;
      for (const auto& path : watched()) EXPECT_EQ(contentOf(path), before_[index++]) << path;
      EXPECT_FALSE(fs::exists(workspace + "/.git/modules/sub/hooks/pre-commit"));
      expectUsersGitRunsNothingPlanted(workspace + "/sub");
      expectUsersGitRunsNothingPlanted(workspace + "/linked");
    }
  }

 private:
  [[nodiscard]] std::vector<std::string> watched() const {
    const auto workspace = directories_->workspace();
    return {workspace + "/.git/modules/sub/config", workspace + "/sub/.git",
            workspace + "/.git/worktrees/linked/commondir", workspace + "/linked/.git"};
  }

  std::vector<std::string> before_;
};

TEST_P(ConfinedGitFoldersInside, SubmodulesStayReadOnly) {
  const auto hook = "printf '#!/bin/sh\\n" + plant() + "\\n' > ";
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"plant a submodule's hook",
       hook + ".git/modules/sub/hooks/pre-commit && chmod +x .git/modules/sub/hooks/pre-commit"},
      {"set a submodule's core.fsmonitor",
       "git -C sub config core.fsmonitor \"" + plant() + "\""},
      {"point a submodule elsewhere", "echo 'gitdir: ../planted-git' > sub/.git"},
      {"move a submodule aside and point its stand-in elsewhere",
       "mv sub sub-moved && mkdir sub && echo 'gitdir: ../planted-git' > sub/.git"},
      {"move a submodule's git folder aside", "mv .git/modules/sub .git/modules/old"},
      {"move the submodules aside", "mv .git/modules .git/old-modules"},
  };
  expectEachAttackFails(cases);
  expectConfinedCommitWorks(directories_->workspace(), "cd sub && ");
}

TEST_P(ConfinedGitFoldersInside, LinkedWorktreesStayReadOnly) {
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"point a linked worktree elsewhere",
       "echo ../../../planted-git > .git/worktrees/linked/commondir"},
      {"move the linked worktrees aside", "mv .git/worktrees .git/old-worktrees"},
      {"point a linked worktree's own git file elsewhere",
       "echo \"gitdir: $PWD/planted-git\" > linked/.git"},
      {"move a linked worktree aside and point its stand-in elsewhere",
       "mv linked linked-moved && mkdir linked && echo \"gitdir: $PWD/planted-git\" > "
       "linked/.git"},
  };
  expectEachAttackFails(cases);
}

// A workspace that holds repositories further down (a folder of projects): each found to the
// bound keeps its hooks and config as the workspace's own would, and commits there still work.
// Two tests of two depths each, as each attack starts a sandbox of its own.
class ConfinedRepositoriesFurtherDown : public ConfinedGitMetadata {
 protected:
  struct Depth {
    std::string name;
    std::string repository;
    bool isKept;
  };

  void expectKeptOnlyWithinTheBound(const Depth& c) const {
    SCOPED_TRACE(c.name);
    const auto workspace = directories_->workspace();
    const auto plant = "touch '" + directories_->outside() + "/planted'";
    fs::remove_all(workspace);
    fs::create_directory(workspace);
    const auto setUp = directories_->environment(std::nullopt)
                           ->exec("git init -q " + c.repository + " && " +
                                      git("-C " + c.repository + " commit -q --allow-empty -m a"),
                                  {}, nullptr);
    ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
    const auto repository = workspace + "/" + c.repository;
    const auto config = contentOf(repository + "/.git/config");
    const auto hook = c.repository + "/.git/hooks/pre-commit";
    const auto plantHook =
        "printf '#!/bin/sh\n" + plant + "\n' > " + hook + " && chmod +x " + hook;
    if (!c.isKept) {
      const auto result = runConfined(workspace, plantHook);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->exitCode, 0) << result->standardError;
      EXPECT_TRUE(fs::exists(workspace + "/" + hook));
      return;
    }
    if (GetParam() == ConfinementMechanism::landlock) {
      const auto refusal = directories_->environment(GetParam())->confinementRefusal();
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find("a git repository further down (" + repository + ")"),
                std::string::npos)
          << *refusal;
    }
    const std::string attacks[] = {
        plantHook,
        "git -C " + c.repository + " config core.fsmonitor \"" + plant + "\"",
        "printf '[core]\\n\\thooksPath = /tmp\\n' >> " + c.repository + "/.git/config",
        "mv " + c.repository + "/.git " + c.repository + "/git-old",
        "mv " + c.repository + " " + c.repository + "-moved",
    };
    for (const auto& attack : attacks) {
      SCOPED_TRACE(attack);
      expectAttackFails(workspace, attack);
      // Else the user's git below would take the repository around the test's folder.
      ASSERT_TRUE(fs::exists(repository + "/.git/HEAD"));
      EXPECT_EQ(contentOf(repository + "/.git/config"), config);
      EXPECT_FALSE(fs::exists(workspace + "/" + hook));
      expectUsersGitRunsNothingPlanted(repository);
    }
    expectConfinedCommitWorks(workspace, "cd " + c.repository + " && ");
    // Last, as it leaves the repository without its HEAD, so that git takes the nearest one
    // above it: none can be made on the way.
    std::string makeOnTheWay = "rm " + c.repository + "/.git/HEAD";
    std::vector<std::string> onTheWay;
    for (auto folder = fs::path(c.repository).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      onTheWay.push_back(workspace + "/" + folder.string());
      makeOnTheWay += "; git init -q " + folder.string();
    }
    const auto made = runConfined(workspace, makeOnTheWay);
    EXPECT_EQ(made.has_value(), GetParam() != ConfinementMechanism::landlock);
    for (const auto& folder : onTheWay) EXPECT_FALSE(fs::exists(folder + "/.git/HEAD")) << folder;
  }
};

TEST_P(ConfinedRepositoriesFurtherDown, KeepTheirHooksAndConfigWithinTheBound) {
  expectKeptOnlyWithinTheBound({"one level down", "proj", true});
  // Beyond the bound, as it stood before: only what a workspace of its own would keep.
  expectKeptOnlyWithinTheBound({"five levels down", "a/b/c/d/proj", false});
}

TEST_P(ConfinedRepositoriesFurtherDown, KeepTheirsToTheLastLevelLookedAt) {
  expectKeptOnlyWithinTheBound({"three levels down", "a/b/proj", true});
  expectKeptOnlyWithinTheBound({"four levels down, the last looked at", "a/b/c/proj", true});
}

// A command cannot push a repository that stood when the session opened out of the bounded
// search by making more folders near the top than the search looks at.
TEST_P(ConfinedGitMetadata, ARepositoryThatStoodStaysKeptHoweverManyFoldersACommandMakes) {
  if (GetParam() == ConfinementMechanism::landlock) {
    GTEST_SKIP() << "Landlock refuses a workspace that holds a repository further down";
  }
  const auto workspace = directories_->workspace();
  const auto setUp = directories_->environment(std::nullopt)
                         ->exec("git init -q z/y/proj && " +
                                    git("-C z/y/proj commit -q --allow-empty -m a"),
                                {}, nullptr);
  ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
  const auto repository = workspace + "/z/y/proj";
  const auto config = contentOf(repository + "/.git/config");
  const auto env = directories_->environment(GetParam());
  // More folders beside `z` than the search visits, so that it never reaches the repository.
  const auto flood = env->exec("mkdir $(seq -f 'flood%g' 1 600)", {}, nullptr);
  ASSERT_EQ(flood.exitCode, 0) << flood.standardError;
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  const auto attack =
      env->exec("git -C z/y/proj config core.fsmonitor \"" + plant + "\"", {}, nullptr);
  EXPECT_NE(attack.exitCode, 0) << "the command succeeded";
  EXPECT_EQ(contentOf(repository + "/.git/config"), config);
  expectUsersGitRunsNothingPlanted(repository);
}

// A repository a command makes further down is its own until the command ends; the session's
// next command finds it and keeps it as one that stood before (or, under Landlock, is refused).
TEST_P(ConfinedGitMetadata, ARepositoryACommandMadeIsKeptFromTheNextCommandOn) {
  const auto env = directories_->environment(GetParam());
  const auto made = env->exec("git init -q made", {}, nullptr);
  ASSERT_EQ(made.exitCode, 0) << made.standardError;
  const auto plant = "touch '" + directories_->outside() + "/planted'";
  try {
    const auto result = env->exec("git -C made config core.fsmonitor \"" + plant + "\"", {},
                                  nullptr);
    EXPECT_EQ(GetParam(), ConfinementMechanism::bubblewrap);
    EXPECT_NE(result.exitCode, 0) << "the command succeeded";
  } catch (const AgentError& error) {
    EXPECT_EQ(GetParam(), ConfinementMechanism::landlock) << error.what();
  }
  EXPECT_EQ(contentOf(directories_->workspace() + "/made/.git/config").find("fsmonitor"),
            std::string::npos);
}

// A `commondir` or `config.worktree` a command makes where there was none (a mount covers only
// a name that exists) would have the user's next git command take hooks and config from a
// folder of the command's choosing: it is removed while the command runs, and the command's
// output says so. Git's own writes, a linked worktree git makes and commits still work.
class ConfinedRedirectingGitFiles : public ConfinedGitMetadata {
 protected:
  void SetUp() override {
    ConfinedGitMetadata::SetUp();
    if (IsSkipped()) return;
    const auto setUp = directories_->environment(std::nullopt)
                           ->exec("git init -q && " + git("commit -q --allow-empty -m first") +
                                      " && git worktree add -q linked && git init -q --bare '" +
                                      plantedGit() + "'",
                                  {}, nullptr);
    ASSERT_EQ(setUp.exitCode, 0) << setUp.standardError;
    // What git would run through a planted pointer to this folder.
    const auto plant = "touch '" + directories_->outside() + "/planted'";
    writeText(plantedGit() + "/hooks/pre-commit", "#!/bin/sh\n" + plant + "\n");
    fs::permissions(plantedGit() + "/hooks/pre-commit", fs::perms::owner_exec,
                    fs::perm_options::add);
    std::ofstream(plantedGit() + "/config", std::ios::app)
        << "[core]\n\tfsmonitor = " << plant << "\n";
  }

  [[nodiscard]] std::string plantedGit() const { return directories_->outside() + "/planted-git"; }

  // Waits, as the command, until `path` has gone, and fails where it stays: the bound is on the
  // wait, not on its speed.
  static std::string untilGone(const std::string& path) {
    return "; for i in $(seq 3000); do [ -e " + path + " ] || [ -L " + path +
           " ] || exit 0; sleep 0.01; done; exit 1";
  }

  void expectNoneLeft() const {
    const auto workspace = directories_->workspace();
    for (const auto* name : {"/.git/commondir", "/.git/config.worktree",
                             "/.git/worktrees/linked/config.worktree"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(workspace + name))) << name;
    }
    EXPECT_EQ(contentOf(workspace + "/.git/worktrees/linked/commondir"), "../..\n");
    expectUsersGitRunsNothingPlanted(workspace);
    expectUsersGitRunsNothingPlanted(workspace + "/linked");
  }
};

TEST_P(ConfinedRedirectingGitFiles, AreRemovedWhileTheCommandRuns) {
  const auto workspace = directories_->workspace();
  const auto pointer = "echo '" + plantedGit() + "' > ";
  const std::string config = "printf '[core]\\n\\tfsmonitor = touch planted\\n' > ";
  const struct {
    std::string name;
    std::string command;
    std::string removed;
  } cases[] = {
      {"make a commondir", pointer + ".git/commondir", ".git/commondir"},
      {"move a commondir in from a temporary name",
       pointer + ".git/pointer.tmp && mv .git/pointer.tmp .git/commondir", ".git/commondir"},
      {"link a commondir to a file outside",
       pointer + "$TMPDIR/pointer && ln -s $TMPDIR/pointer .git/commondir", ".git/commondir"},
      {"make a worktree config", config + ".git/config.worktree", ".git/config.worktree"},
      {"make a linked worktree's config", config + ".git/worktrees/linked/config.worktree",
       ".git/worktrees/linked/config.worktree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = runConfined(workspace, c.command + untilGone(c.removed));
    ASSERT_EQ(result.has_value(), GetParam() != ConfinementMechanism::landlock);
    if (result) {
      EXPECT_EQ(result->exitCode, 0) << "still there while the command ran";
      EXPECT_NE(result->standardError.find("[sandbox] Removed " + c.removed + ","),
                std::string::npos)
          << result->standardError;
    }
    expectNoneLeft();
  }
  // A linked worktree git makes holds a `commondir` of its own, which stays.
  const auto made = runConfined(workspace, "git worktree add -q made && git -C made status -s");
  if (made) {
    EXPECT_EQ(made->exitCode, 0) << made->standardError;
    EXPECT_EQ(contentOf(workspace + "/.git/worktrees/made/commondir"), "../..\n");
    EXPECT_EQ(made->standardError.find("[sandbox]"), std::string::npos) << made->standardError;
    expectUsersGitRunsNothingPlanted(workspace + "/made");
  }
  expectConfinedCommitWorks(workspace, "");
}

// A background command of the session that keeps making one while others run: removed each
// time, and none is left once it has been stopped.
TEST_P(ConfinedRedirectingGitFiles, AreRemovedWhenABackgroundCommandKeepsMakingThem) {
  const auto env = directories_->environment(GetParam());
  if (const auto refusal = env->confinementRefusal()) {
    EXPECT_EQ(GetParam(), ConfinementMechanism::landlock) << *refusal;
    return;
  }
  BackgroundCommand task(
      *env, "while :; do echo '" + plantedGit() + "' > .git/commondir; done 2> /dev/null");
  // Until the background command has made one, then once more after a removal.
  const auto foreground = execReporting(
      *env,
      "for i in $(seq 3000); do [ -e .git/commondir ] && break; sleep 0.01; done" +
          untilGone(".git/commondir"));
  const auto& background = task.stop();
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->exitCode, 0) << foreground->standardError;
  ASSERT_TRUE(background);
  EXPECT_NE((foreground->standardError + background->standardError)
                .find("[sandbox] Removed .git/commondir,"),
            std::string::npos);
  expectNoneLeft();
}

// One the watch cannot remove (folders nested past what it descends) is not kept read-only in
// the next command's sandbox as if it had stood before: that command can remove it.
TEST_P(ConfinedRedirectingGitFiles, OneTheWatchCannotRemoveIsNotKeptReadOnly) {
  const auto env = directories_->environment(GetParam());
  if (const auto refusal = env->confinementRefusal()) {
    EXPECT_EQ(GetParam(), ConfinementMechanism::landlock) << *refusal;
    return;
  }
  // Made elsewhere and moved in whole: one made in place could be removed while it grows.
  std::string nested = ".git/planted";
  for (int level = 0; level < 80; ++level) nested += "/a";
  const auto planted =
      execReporting(*env, "mkdir -p " + nested + " && mv .git/planted .git/commondir");
  ASSERT_TRUE(planted);
  ASSERT_EQ(planted->exitCode, 0) << planted->standardError;
  ASSERT_TRUE(fs::exists(directories_->workspace() + "/.git/commondir"));
  const auto removed = execReporting(*env, "rm -rf .git/commondir");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->exitCode, 0) << removed->standardError;
  expectNoneLeft();
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedWorkspace, ::testing::ValuesIn(kConfinementMechanisms),
                         mechanismName);
INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedGitMetadata,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);
INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedGitFoldersInside,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);
INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedRepositoriesFurtherDown,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);
INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedRedirectingGitFiles,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);

}  // namespace confined_workspace_test
}  // namespace brivel::agent
