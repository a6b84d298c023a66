#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/env/cgroup_bound_events.hpp"
#include "agent/env/command_bounds.hpp"
#include "agent/env/user_scope_site.hpp"
#include "agent/env/workspace_git_metadata.hpp"

namespace brivel::platform {
class ChildConfinement;
class ChildHost;
struct ChildProcessOptions;
}  // namespace brivel::platform

namespace brivel::agent {

/// How a confined command is kept to its workspace. Each platform offers its own (see
/// CommandConfinement); Linux has the two below.
enum class ConfinementMechanism {
  /// The shell runs inside bubblewrap with mount, network, IPC and user namespaces of its
  /// own: a read-only view of the system, the workspace and the private temporary directory
  /// writable, the secret locations masked, ended with the app. The sandbox stays up for the
  /// session's commands; each command gets a PID namespace of its own inside it, a
  /// session of its own, no capability, and a seccomp filter that refuses sockets and pushing
  /// terminal input.
  bubblewrap,
  /// The kernel's Landlock, applied by the child to itself before it runs the shell, with
  /// every right the kernel can handle, plus a seccomp filter that refuses sockets, terminal
  /// input, changes of owner, times and attributes, System V IPC and message queues, and
  /// leaving the process group, and hands changes of mode to a supervisor in the app that
  /// makes them only beneath the writable folders. Where the machine allows, the command also
  /// gets user, PID and mount namespaces of its own, with a /proc of its own.
  landlock,
};

/// The name used in diagnostics and tests: "bubblewrap" or "landlock".
[[nodiscard]] std::string_view toString(ConfinementMechanism mechanism) noexcept;

/// What a confined command may reach: it writes only beneath `workspace` and `scratch`, never
/// reads or writes `hiddenPaths` (wherever they are, the workspace included), never changes
/// `readOnlyPaths` nor the workspace's git hooks and config (see WorkspaceGitMetadata), and
/// runs with `scratch` as its TMPDIR. Paths are absolute. Its tree takes at most `bounds`.
struct ConfinementScope {
  std::string workspace;
  std::string scratch;
  std::vector<std::string> hiddenPaths;
  CommandBounds bounds;
  /// Read but never changed, made or replaced where they lie beneath the workspace (see
  /// CommandConfinement::startupPaths).
  std::vector<std::string> readOnlyPaths;
  /// Where a systemd user scope can hold a bubblewrap sandbox to `bounds` as a whole; absent:
  /// the app's own (see UserScopeSite::ofThisProcess).
  std::optional<UserScopeSite> userScopeSite;
  /// Repositories beneath the workspace's top (their `.git` folders, under its real path) to
  /// keep as found wherever the bounded search for them stops (see WorkspaceGitMetadata::of).
  std::vector<std::string> knownRepositories;
  /// The program that serves a bubblewrap sandbox, and leads a Landlock-confined command's PID
  /// namespace or, without one, guards the command ("brivel-sandbox-launcher"); absent: the one
  /// installed beside the app, or else the one the build made.
  std::optional<std::string> sandboxLauncher;
};

/// One command's scope as CommandConfinement::check found it: the hidden and read-only paths
/// in every spelling (see CommandConfinement::withOtherSpellings), the workspace's git
/// metadata and why the mechanism cannot confine to it, all as the disk stood then. Spelling
/// reads the mount table and looks at every folder on the way to each path, so a command is
/// checked once and set up from the same look; never kept for a later command, which must see
/// what changed in between (a link planted, a repository made).
class CheckedConfinementScope {
 public:
  [[nodiscard]] ConfinementMechanism mechanism() const noexcept { return mechanism_; }
  /// The scope given, its hidden and read-only paths in every spelling.
  [[nodiscard]] const ConfinementScope& scope() const noexcept { return scope_; }
  /// Why the mechanism cannot confine commands to the scope (see
  /// CommandConfinement::refusalFor); absent when it can.
  [[nodiscard]] const std::optional<std::string>& refusal() const noexcept { return refusal_; }

 private:
  friend class CommandConfinement;
  CheckedConfinementScope(ConfinementMechanism mechanism, ConfinementScope scope,
                          WorkspaceGitMetadata git, std::optional<std::string> refusal)
      : mechanism_(mechanism),
        scope_(std::move(scope)),
        git_(std::move(git)),
        refusal_(std::move(refusal)) {}

  ConfinementMechanism mechanism_;
  ConfinementScope scope_;
  // Of the workspace as given, with the scope's known repositories.
  WorkspaceGitMetadata git_;
  std::optional<std::string> refusal_;
};

/// What CommandConfinement::prepare set up for one command, which the command's
/// platform::ChildProcessOptions borrow: keep it until the run has ended. One of the first two
/// is set.
struct PreparedConfinement {
  /// What the command's child applies to itself before its exec.
  std::unique_ptr<platform::ChildConfinement> child;
  /// Where the command starts, shared with the session's other commands.
  std::shared_ptr<platform::ChildHost> host;
  /// The folder of the cgroup that bounds the host as a whole, where it runs in one; empty
  /// elsewhere. Its counters rising while the command ran tell that a bound stopped it.
  std::string boundingCgroup;
  /// That cgroup's counters as the command was about to start.
  CgroupBoundEvents boundEventsAtStart;
};

/// What the confinement of one scope keeps from one command to the next, so a command does
/// not build it again from nothing (on Linux the Landlock ruleset, or the bubblewrap sandbox
/// that stays up for the commands, each made again only when what it was made from has
/// changed, or the sandbox has gone). Destroying it ends the sandbox once no command runs in
/// it. One per execution environment, passed to every
/// CommandConfinement::prepare; any thread.
class ConfinementCache {
 public:
  ConfinementCache();
  ~ConfinementCache();
  ConfinementCache(const ConfinementCache&) = delete;
  ConfinementCache& operator=(const ConfinementCache&) = delete;

 private:
  friend class CommandConfinement;
  struct State;
  std::unique_ptr<State> state_;
};

/// Chooses and sets up the confinement of commands on this machine: the platform's .cpp
/// (command_confinement_linux.cpp; chosen in CMake) holds the mechanisms, this header the one
/// way to ask for them. Stateless; any thread.
class CommandConfinement final {
 public:
  CommandConfinement() = delete;

  /// The refusal a confined command gets where no mechanism works.
  static constexpr std::string_view kUnavailableMessage =
      "the sandbox is unavailable on this machine: bubblewrap (bwrap) cannot create namespaces "
      "here and the kernel offers no Landlock with network rules";
  /// Set to a non-empty value, bubblewrap counts as unavailable, so the next mechanism runs
  /// (how tests exercise the fallback on a machine that has both).
  static constexpr std::string_view kWithoutBubblewrapVariable = "BRIVEL_SANDBOX_WITHOUT_BWRAP";
  /// Set to a non-empty value, a Landlock-confined command gets no namespaces of its own, as
  /// where the system lets it make none: the rules alone confine it (how tests exercise that
  /// on a machine that allows them).
  static constexpr std::string_view kWithoutNamespacesVariable =
      "BRIVEL_SANDBOX_WITHOUT_NAMESPACES";

  /// The mechanisms that work on this machine, strongest first. Tries bubblewrap once (a
  /// short run of `true`), so it costs a process start or two.
  [[nodiscard]] static std::vector<ConfinementMechanism> availableMechanisms();

  /// Spells `scope`'s paths, looks at its workspace's git metadata and finds why `mechanism`
  /// cannot confine commands to it, as the disk stands now: once for each command, before
  /// prepare.
  [[nodiscard]] static CheckedConfinementScope check(ConfinementMechanism mechanism,
                                                     const ConfinementScope& scope);
  /// Sets `options` up to run the command confined by `checked`'s mechanism (a host or a child
  /// confinement, the withheld variables, TMPDIR, the group killed when the shell ends); keep
  /// the returned object until the run has ended. What `cache` holds for the scope is used
  /// while it is still current. A bubblewrap sandbox starts in a systemd user scope that holds
  /// it to the scope's bounds as a whole where its UserScopeSite offers one, and without one
  /// where the user manager refuses it (and for the rest of `cache`'s life). Throws
  /// platform::ChildProcessError (confinementFailed) when the confinement cannot be built, or
  /// `checked` has a refusal.
  [[nodiscard]] static PreparedConfinement prepare(const CheckedConfinementScope& checked,
                                                   platform::ChildProcessOptions& options,
                                                   ConfinementCache& cache);

  /// Removes what a confined command made at a `commondir` or `config.worktree` of the
  /// workspace's git folders that was missing when the sandbox of `cache` first came up (see
  /// WorkspaceGitMetadata::redirectingFiles), and returns each path removed since the last
  /// call, also those removed while commands ran, as soon as they appeared. Empty where no
  /// sandbox of `cache` watches them (Landlock refuses a repository workspace).
  [[nodiscard]] static std::vector<std::string> takeRemovedGitFiles(ConfinementCache& cache);

  /// Locations a confined command never reads: the app's own directory under `home`
  /// (settings and credentials) and its preferences folder, the keyrings (GNOME's, KWallet),
  /// the command-line tools' logins, the usual key stores (SSH, GnuPG, netrc, git
  /// credentials), other tools' credentials (AWS, GitHub and GitLab CLIs, Docker, Podman,
  /// Kubernetes, npm, PyPI, Cargo, Maven, Gradle, PostgreSQL, MySQL, Vault, Terraform, rclone,
  /// sops, Hugging Face, Google Cloud, Azure) and the browsers' and mail clients' profiles,
  /// snap and Flatpak ones included. Each is also taken where the environment moves it
  /// (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, GNUPGHOME, KUBECONFIG,
  /// AWS_SHARED_CREDENTIALS_FILE, DOCKER_CONFIG, GH_CONFIG_DIR, NETRC, RCLONE_CONFIG and the
  /// like), when the variable names an absolute path.
  [[nodiscard]] static std::vector<std::string> secretPaths(const std::filesystem::path& home);
  /// Locations under `home` whose contents the user's later, unconfined programs run or obey:
  /// the shells' start-up files and completions, the desktop session's and the window
  /// managers' start-up files and autostart entries, the user's services and D-Bus services,
  /// and git's own settings (which name programs git runs); those under `.config` and
  /// `.local/share` also where XDG_CONFIG_HOME and XDG_DATA_HOME put them. A confined command
  /// reads them but never changes them.
  [[nodiscard]] static std::vector<std::string> startupPaths(const std::filesystem::path& home);
  /// Why `mechanism` cannot confine commands to `scope` without letting them reach what it
  /// keeps from them, as the text shown to the user; absent when it can. Bubblewrap masks
  /// what lies inside the workspace, so it refuses only a workspace that lies in a hidden
  /// location, or holds one through a link (the location or a folder on the way) that a
  /// command could replace, since a link cannot be masked, or whose `.git`, or a git file or
  /// folder it keeps read-only or pins, is a link (the same reason). Landlock cannot take back a sub-path of the workspace it grants, so it also
  /// refuses a workspace that holds a hidden location (the home folder, say), a read-only one
  /// or a git repository of its own. Both refuse a workspace that is or holds /dev, /proc, /run or
  /// /tmp (the root folder, say), whose host copies a writable workspace would hand to
  /// commands. The refusal of check; prepare refuses the same scopes.
  [[nodiscard]] static std::optional<std::string> refusalFor(ConfinementMechanism mechanism,
                                                             const ConfinementScope& scope);
  /// The folders of `scope`'s workspace (real paths, links resolved) where a command can make,
  /// remove or rename no name, though their entries stay writable in place: each folder of the
  /// workspace where one of the scope's hidden or read-only paths (in any of its spellings,
  /// see withOtherSpellings) is missing, or holds a link on the way to one, so that no command
  /// makes the location or puts a folder of its own in the link's place. Bubblewrap's sandbox
  /// closes them; the file tools of a confined session refuse the same changes there. Looked
  /// at as the disk stands now; empty where the platform has no sandbox.
  [[nodiscard]] static std::vector<std::string> closedFolders(const ConfinementScope& scope);
  /// `paths` and their other spellings, found by device and inode, as a second mount of a
  /// folder (a bind of the home folder, say) has the same ones: for a path beneath a folder
  /// that the workspace, or any mount point, is another mount of, its spelling there; and a
  /// folder on the way to the workspace that is one of `paths` reached another way.
  /// refusalFor and prepare take a scope's hidden and read-only paths so; the file tools'
  /// limits take them so too.
  [[nodiscard]] static std::vector<std::string> withOtherSpellings(
      const std::vector<std::string>& paths, const std::string& workspace);
  /// Whether a confined command goes without the inherited variable `name` holding `value`:
  /// proxies, the bus and agent sockets, the display, and every token, key and password.
  /// A name is a credential's when one of its words (split at underscores, digits and changes
  /// of case, compared without regard to case) is such a word as "TOKEN", "SECRET", "KEY",
  /// "PASSWORD", "PASS", "AUTH", "JWT" or "DSN", or its plural ("GITHUB_TOKEN2",
  /// "API_KEY_PROD", "SECRETS", "openaiApiKey"), when a word ends in a long one ("PGPASSWORD"),
  /// when a word ends in a short one ("KEY", "PASS", "PW", "PWD", "CRED") right after a known
  /// qualifier ("SECRETKEY", "dbpass"; not "MONKEY" or "BYPASS"), when a word after the first
  /// is "PWD" or "PW" ("DB_PWD"), when it starts as a family of them ("OP_SESSION_",
  /// "GIT_CONFIG_"), names a webhook, or is one of the few named otherwise (BW_SESSION,
  /// GIT_CONFIG). A value holding a URL with a user part, a setting named as a credential
  /// (`?password=`, `;Pwd=`, `--token=`, `"api_key" :`, `password: `) or an Oracle login is
  /// withheld whatever its name.
  [[nodiscard]] static bool isWithheldVariable(std::string_view name, std::string_view value);
};

}  // namespace brivel::agent
