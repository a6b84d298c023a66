// The Linux mechanisms behind CommandConfinement: bubblewrap first, Landlock after it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/linux/app_lifeline.hpp"
#include "agent/env/linux/bubblewrap_sandbox.hpp"
#include "agent/env/linux/capability_drop.hpp"
#include "agent/env/linux/command_mount_view.hpp"
#include "agent/env/linux/executable_on_path.hpp"
#include "agent/env/linux/folder_view.hpp"
#include "agent/env/linux/git_folder_watch.hpp"
#include "agent/env/linux/landlock_ruleset.hpp"
#include "agent/env/linux/location_standing.hpp"
#include "agent/env/linux/mode_change_supervisor.hpp"
#include "agent/env/linux/own_proc_mount.hpp"
#include "agent/env/linux/path_within.hpp"
#include "agent/env/linux/resource_bounds.hpp"
#include "agent/env/linux/sandbox_launch_request.hpp"
#include "agent/env/linux/sandbox_mount_plan.hpp"
#include "agent/env/linux/seccomp_filter.hpp"
#include "agent/env/user_scope_site.hpp"
#include "agent/env/workspace_git_metadata.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {

// The namespaces a Landlock child can have of its own here (outside the unnamed namespace,
// as the cache keeps it).
enum class OwnNamespaces {
  none,
  /// A user namespace: its process bound counts only its own tree.
  user,
  /// Also a PID and a mount namespace with a /proc of its own: it sees none of the user's
  /// other processes.
  userPidAndMount,
};

// What bubblewrap and the launcher inside it are started with: the same arguments make the same
// sandbox (outside the unnamed namespace too, as the cache keeps it).
struct SandboxArguments {
  std::vector<std::string> bubblewrap;
  std::vector<std::string> launcher;
  bool operator==(const SandboxArguments&) const = default;
};

namespace {

using platform::ChildProcessError;

// Shells redirect into these all the time; under bubblewrap they are the sandbox's own.
constexpr std::array<const char*, 4> kWritableDeviceFiles = {"/dev/null", "/dev/zero",
                                                             "/dev/full", "/dev/tty"};
// The mode git gives the hooks folder it makes.
constexpr mode_t kHooksFolderMode = 0755;
constexpr std::string_view kSandboxLauncherName = "brivel-sandbox-launcher";
// Where other programs of the machine leave files and shared memory for each other; bubblewrap
// gives the sandbox empty ones, Landlock keeps a command from reading the host's and, where the
// command has a mount namespace of its own, covers them with empty ones (the workspace and the
// scratch folder stay reachable where they lie beneath one).
constexpr std::array<const char*, 4> kHostSharedFolders = {"/tmp", "/var/tmp", "/dev/shm", "/run"};
// Enough for bubblewrap to set up its namespaces on a busy machine.
constexpr auto kProbeTimeout = std::chrono::seconds(10);

std::string canonicalPath(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::optional<std::string> bubblewrapPath() {
  if (const char* off = std::getenv(CommandConfinement::kWithoutBubblewrapVariable.data());
      off != nullptr && *off != '\0') {
    return std::nullopt;
  }
  return executableOnPath("bwrap");
}

// The namespaces and the read-only view of the system, with memory folders of
// `memoryFolderBytes` each (zero: the kernel's default); the rest of the arguments narrow it.
std::vector<std::string> bubblewrapBase(const std::string& bubblewrap,
                                        std::uint64_t memoryFolderBytes) {
  std::vector<std::string> arguments{
      bubblewrap, "--die-with-parent", "--new-session", "--unshare-user", "--unshare-ipc",
      "--unshare-pid", "--unshare-net", "--unshare-uts", "--unshare-cgroup-try", "--cap-drop",
      "ALL",
      // The launcher makes a PID namespace for each command and takes every capability from
      // the command before its exec; it needs these two for that. A bubblewrap that refuses
      // them (one installed setuid) fails the probe below. The third lets a command's own user
      // namespace map root where the app runs as root.
      "--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP", "--cap-add", "CAP_SETFCAP",
      "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
  // The /dev/shm that --dev makes has no bound of its own: shared memory a command leaves
  // there would take the machine's.
  for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm", "/run"}) {
    if (memoryFolderBytes != 0) {
      arguments.insert(arguments.end(), {"--size", std::to_string(memoryFolderBytes)});
    }
    arguments.insert(arguments.end(), {"--tmpfs", folder});
  }
  return arguments;
}

// Whether bubblewrap can make its namespaces here: AppArmor or a switched-off user namespace
// stop it on some systems although it is installed.
bool canRunBubblewrap(const std::string& bubblewrap) {
  platform::ChildProcessOptions options;
  // With a size, which an old bubblewrap does not know: such a one is not used.
  options.launcher = bubblewrapBase(bubblewrap, CommandBounds::kMaxMemoryFolderBytes);
  options.launcher.emplace_back("--");
  options.command = "exit 0";
  options.timeout = kProbeTimeout;
  platform::CancellationSignal neverCancelled;
  try {
    const auto result = platform::ChildProcess::run(options, {}, neverCancelled);
    return result.exitCode == 0;
  } catch (const ChildProcessError&) {
    return false;
  }
}

LandlockRuleset::Rules landlockRulesFor(const ConfinementScope& scope) {
  LandlockRuleset::Rules rules;
  rules.writableDirectories = {canonicalPath(scope.workspace), canonicalPath(scope.scratch)};
  rules.writableFiles.assign(kWritableDeviceFiles.begin(), kWritableDeviceFiles.end());
  rules.hiddenPaths = scope.hiddenPaths;
  rules.hiddenPaths.insert(rules.hiddenPaths.end(), kHostSharedFolders.begin(),
                           kHostSharedFolders.end());
  return rules;
}

// Whether a child can enter a user namespace of its own and map its ids there (the kernel or
// a security module may forbid either: the reason bubblewrap fails on some systems), and then
// also mount a /proc of a PID namespace of its own there (which the kernel refuses where the
// host's /proc is partly covered, as in some containers). Tried in one short-lived child, as a
// process that has threads cannot enter one itself, and a fork from a large process is dear.
OwnNamespaces ownNamespacesHere() {
  if (const char* off = std::getenv(CommandConfinement::kWithoutNamespacesVariable.data());
      off != nullptr && *off != '\0') {
    return OwnNamespaces::none;
  }
  // The child's exit statuses.
  constexpr int kAll = 0;
  constexpr int kNone = 1;
  constexpr int kUserOnly = 2;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const auto statusOf = [](pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return kNone;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNone;
  };
  const pid_t child = ::fork();
  if (child < 0) return OwnNamespaces::none;
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER) != 0 || mapIdsToThemselves(uid, gid) != 0) ::_exit(kNone);
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) ::_exit(kUserOnly);
    // The first process made after entering a PID namespace is the one in it.
    const pid_t inner = ::fork();
    if (inner < 0) ::_exit(kUserOnly);
    if (inner == 0) ::_exit(mountOwnProc() == 0 ? kAll : kUserOnly);
    ::_exit(statusOf(inner) == kAll ? kAll : kUserOnly);
  }
  switch (statusOf(child)) {
    case kAll:
      return OwnNamespaces::userPidAndMount;
    case kUserOnly:
      return OwnNamespaces::user;
    default:
      return OwnNamespaces::none;
  }
}

// Where the child can have a user namespace of its own, its process bound counts only its own
// tree; elsewhere the bound would count every process of the user, so only the memory bound
// is set. Where it can also have a PID namespace, the sandbox launcher at `launcher` leads it
// with the shell as its child, and ends with the shell, so the kernel ends what is left in it
// then. Elsewhere the command shares the app's process ids, and the filter keeps it from
// changing a process it did not start by its id.
//
// With a mount namespace of its own, `readOnlyFolders` are bound read-only over themselves in
// it before Landlock applies (which refuses every mount), so that they can be neither changed
// nor removed nor renamed: a sub-path Landlock's rules cannot take back from the workspace.
// Then `view` covers the secret locations and the host's shared folders, whose names Landlock
// alone would let the command list.
//
// The command ends with the app through `lifeline`: where it has no PID namespace of its own,
// guarded by the launcher.
class LandlockConfinement final : public platform::ChildConfinement {
 public:
  LandlockConfinement(const ConfinementScope& scope, std::shared_ptr<const LandlockRuleset> ruleset,
                      std::shared_ptr<const AppLifeline> lifeline, std::string launcher,
                      OwnNamespaces namespaces, std::vector<std::string> readOnlyFolders,
                      std::optional<CommandMountView> view)
      : ruleset_(std::move(ruleset)),
        lifeline_(std::move(lifeline)),
        launcher_(std::move(launcher)),
        filter_(namespaces == OwnNamespaces::userPidAndMount
                    ? SeccompFilter::Profile::withoutNamespaces
                    : SeccompFilter::Profile::withoutPidNamespace),
        modeChanges_({canonicalPath(scope.workspace), canonicalPath(scope.scratch)}),
        bounds_(scope.bounds),
        namespaces_(namespaces),
        userId_(::getuid()),
        groupId_(::getgid()),
        readOnlyFolders_(std::move(readOnlyFolders)),
        view_(std::move(view)) {
    // Taken here, as the child may not allocate.
    if (namespaces_ != OwnNamespaces::userPidAndMount) {
      guardStack_ = std::make_unique<char[]>(AppLifeline::kGuardStackBytes);
    }
    // A remount in a user namespace must keep the flags the mount was given outside it.
    for (const auto& folder : readOnlyFolders_) {
      struct statvfs status {};
      readOnlyFlags_.push_back(::statvfs(folder.c_str(), &status) == 0 ? lockedFlags(status) : 0);
    }
  }

  int namespaceFlags() const noexcept override {
    switch (namespaces_) {
      case OwnNamespaces::none:
        return 0;
      case OwnNamespaces::user:
        return CLONE_NEWUSER;
      case OwnNamespaces::userPidAndMount:
        return CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS;
    }
    return 0;
  }

  bool leadsNamespace() const noexcept override {
    return namespaces_ == OwnNamespaces::userPidAndMount;
  }

  // The ids are mapped and /proc mounted before Landlock applies: the maps are files it would
  // not let the child write, and it refuses every mount. The shell, made after this, shares
  // them.
  int prepareNamespace() const noexcept override {
    if (const int error = mapIdsToThemselves(userId_, groupId_); error != 0) return error;
    if (const int error = lifeline_->endWithParentThread(); error != 0) return error;
    if (const int error = mountOwnProc(); error != 0) return error;
    for (std::size_t index = 0; index < readOnlyFolders_.size(); ++index) {
      const char* folder = readOnlyFolders_[index].c_str();
      if (::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, folder, nullptr,
                  MS_BIND | MS_REMOUNT | MS_RDONLY | readOnlyFlags_[index], nullptr) != 0) {
        return errno;
      }
    }
    if (view_) return view_->apply();
    return 0;
  }

  // The launcher that leads the namespace holds no capability there either.
  int leadNamespace(int shell) const noexcept override {
    if (const int error = dropEveryCapability(); error != 0) return error;
    return lifeline_->leadNamespace(launcher_, shell);
  }

  // The rules name the host's /proc, which the command's own one covers, so it is granted
  // reading too (its parts that change the kernel stay read-only, as no rule grants writing
  // there).
  int confineChild() const noexcept override {
    const bool hasOwnUserNamespace = namespaces_ != OwnNamespaces::none;
    if (namespaces_ == OwnNamespaces::userPidAndMount) {
      if (const int error = ruleset_->grantReadingOwnProc(); error != 0) return error;
    } else {
      if (hasOwnUserNamespace) {
        if (const int error = mapIdsToThemselves(userId_, groupId_); error != 0) return error;
      }
      if (const int error =
              lifeline_->startGuard(launcher_, guardStack_.get(), AppLifeline::kGuardStackBytes);
          error != 0) {
        return error;
      }
    }
    if (const int error = applyResourceBounds(hasOwnUserNamespace ? bounds_.processes : 0,
                                              bounds_.memoryBytesPerProcess);
        error != 0) {
      return error;
    }
    // Root's capabilities would reach past Landlock where no user namespace takes them away:
    // other processes' environment and memory maps, the app's included. In a namespace of its
    // own, which maps root to root, they would still pass over the modes of root's files
    // (a mask lists nothing, even to root); nothing from here on needs one.
    if (const int error = dropEveryCapability(); error != 0) return error;
    if (const int error = ruleset_->restrictSelf(); error != 0) return error;
    int listener = -1;
    if (const int error = filter_.install(listener); error != 0) return error;
    return modeChanges_.handOver(listener);
  }

 private:
  std::shared_ptr<const LandlockRuleset> ruleset_;
  std::shared_ptr<const AppLifeline> lifeline_;
  std::string launcher_;
  // Where the guard's start runs (see AppLifeline::startGuard); none where the command has a
  // PID namespace of its own.
  std::unique_ptr<char[]> guardStack_;
  SeccompFilter filter_;
  ModeChangeSupervisor modeChanges_;
  CommandBounds bounds_;
  OwnNamespaces namespaces_;
  uid_t userId_;
  gid_t groupId_;
  std::vector<std::string> readOnlyFolders_;
  std::vector<unsigned long> readOnlyFlags_;
  std::optional<CommandMountView> view_;

  static unsigned long lockedFlags(const struct statvfs& status) {
    unsigned long flags = 0;
    const std::array<std::pair<unsigned long, unsigned long>, 6> known = {{
        {ST_NOSUID, MS_NOSUID},
        {ST_NODEV, MS_NODEV},
        {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME},
        {ST_NODIRATIME, MS_NODIRATIME},
        {ST_RELATIME, MS_RELATIME},
    }};
    for (const auto& [statFlag, mountFlag] : known) {
      if ((status.f_flag & statFlag) != 0) flags |= mountFlag;
    }
    return flags;
  }
};

bool isListed(const std::vector<std::string>& list, const std::string& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

// Whether the plan mounts something at `path` already, which then stands in a view or a
// closed folder as its own mount point.
bool isMounted(const SandboxMountPlan& plan, const std::string& path) {
  for (const auto* list : {&plan.maskedFolders, &plan.maskedFiles, &plan.readOnlyEntries,
                           &plan.pinnedFolders, &plan.writableFolders, &plan.viewFolders}) {
    if (isListed(*list, path)) return true;
  }
  return false;
}

// How the entries of a folder are kept in the sandbox.
enum class EntriesIn {
  /// A view in the workspace: folders and files bound writable, links made anew, the rest
  /// (sockets, pipes) bound read-only.
  writableView,
  /// A view elsewhere: the same, with folders and files read-only.
  readOnlyView,
  /// A closed folder: folders and files bound writable, the rest as it is there.
  closedFolder,
};

// Puts the entries of `folder` into the plan, links not followed, except those it mounts
// already.
void addEntriesOf(const std::string& folder, SandboxMountPlan& plan, EntriesIn kept) {
  auto view =
      FolderView::of(folder, [&plan](const std::string& path) { return isMounted(plan, path); });
  auto& bound = kept == EntriesIn::readOnlyView ? plan.viewedEntries : plan.writableEntries;
  for (auto* plain : {&view.folderEntries, &view.fileEntries}) {
    bound.insert(bound.end(), plain->begin(), plain->end());
  }
  if (kept == EntriesIn::closedFolder) return;
  plan.viewedEntries.insert(plan.viewedEntries.end(), view.otherEntries.begin(),
                            view.otherEntries.end());
  plan.links.insert(plan.links.end(), view.links.begin(), view.links.end());
}

// A mount point cannot be renamed, but the folder above it can: a command that moved that
// folder aside would take the mask, the read-only entry, the view or the closed folder with it
// and could put its own in their place (`mv .config c && mkdir -p .config/brivel`). So every
// folder between the workspace's top and what is masked, kept read-only, viewed, closed or
// pinned beneath it is bound over itself too; none inside a mask, which would lay the host's
// folder over it.
void pinFoldersOnTheWay(SandboxMountPlan& plan, const std::string& workspace) {
  std::vector<std::string> held = plan.maskedFolders;
  for (const auto* list : {&plan.maskedFiles, &plan.readOnlyEntries, &plan.viewFolders,
                           &plan.closedFolders, &plan.pinnedFolders}) {
    held.insert(held.end(), list->begin(), list->end());
  }
  const auto isTaken = [&plan](const std::string& folder) {
    const auto& masks = plan.maskedFolders;
    const auto isIn = [&folder](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), folder) != list.end();
    };
    return std::any_of(masks.begin(), masks.end(),
                       [&](const auto& mask) { return liesWithin(folder, mask); }) ||
           isIn(plan.pinnedFolders) || isIn(plan.readOnlyEntries) || isIn(plan.viewFolders) ||
           isIn(plan.closedFolders);
  };
  for (const auto& path : held) {
    if (path == workspace || !liesWithin(path, workspace)) continue;
    for (auto folder = std::filesystem::path(path).parent_path().string(); folder != workspace;
         folder = std::filesystem::path(folder).parent_path().string()) {
      if (!isTaken(folder)) plan.pinnedFolders.push_back(folder);
    }
  }
}

// Adds to `closed` the folders of the workspace on the way to a hidden or read-only location
// that is missing or reached through a link (see CommandConfinement::closedFolders).
void closeFoldersOnTheWay(LocationStanding& standing, const std::string& workspace,
                          std::set<std::string>& closed) {
  for (auto& folder : standing.foldersOnTheWay) {
    if (liesWithin(folder, workspace)) closed.insert(std::move(folder));
  }
}

// What a session's sandbox is built from, as it stands on disk: a change (a secret location
// that appeared, or now leads elsewhere; a git folder made; an entry added to a viewed folder)
// needs a new sandbox. A hidden or read-only location missing beneath the workspace, or reached
// there through a link, is kept from being made by a view of the folder where it would be
// made, rather than by a placeholder left in the user's folders. A hidden location missing
// elsewhere gets a view of that folder too: one that another program (a command-line tool's
// first login) makes while a command runs does not show in the sandbox, whose mounts were made
// before it. A name `removedWhenMade` holds (see GitFolderWatch) is planned as missing
// whatever stands there at the look: a command that keeps making one would otherwise have
// each look find it or not as the kernel ran the command and the watch, start a new sandbox
// whenever the two differ, and bind there a file the watch then removes before bubblewrap
// finds it, failing the command; or keep a planted one read-only in the sandbox.
SandboxMountPlan sandboxPlanFor(const ConfinementScope& scope,
                                const std::set<std::string>& removedWhenMade) {
  const auto workspace = canonicalPath(scope.workspace);
  SandboxMountPlan plan;
  plan.writableFolders = {workspace, canonicalPath(scope.scratch)};
  std::set<std::string> closed;
  for (const auto& hidden : scope.hiddenPaths) {
    auto standing = LocationStanding::of(hidden);
    closeFoldersOnTheWay(standing, workspace, closed);
    struct stat status {};
    if (!standing.realPath || ::stat(standing.realPath->c_str(), &status) != 0) continue;
    (S_ISDIR(status.st_mode) ? plan.maskedFolders : plan.maskedFiles)
        .push_back(std::move(*standing.realPath));
  }
  for (const auto& readOnly : scope.readOnlyPaths) {
    auto standing = LocationStanding::of(readOnly);
    closeFoldersOnTheWay(standing, workspace, closed);
    // Elsewhere the system is read-only already.
    if (standing.realPath && liesWithin(*standing.realPath, workspace)) {
      plan.readOnlyEntries.push_back(std::move(*standing.realPath));
    }
  }
  // A repository a command made at the top would be the one the user's next git command
  // there takes, hooks and config included; a workspace shown as a view or closed lets no
  // command make one.
  if (!closed.contains(workspace)) WorkspaceGitMetadata::placeholderFolder(workspace);
  const auto git = WorkspaceGitMetadata::of(workspace, scope.knownRepositories);
  // And on the way to each repository further down: the one git takes there once the
  // repository's HEAD is gone.
  for (const auto& folder : git.foldersOnTheWay) WorkspaceGitMetadata::placeholderFolder(folder);
  plan.pinnedFolders = git.pinnedFolders;
  // Made as git itself makes them, so that a hook cannot be planted where there was none.
  for (const auto& hooks : git.hooksFolders) ::mkdir(hooks.c_str(), kHooksFolderMode);
  for (const auto& entry : git.readOnlyPaths) {
    if (removedWhenMade.contains(entry)) continue;
    if (::access(entry.c_str(), F_OK) == 0) plan.readOnlyEntries.push_back(entry);
  }
  for (const auto& folder : closed) {
    (FolderView::holdsAtMost(folder, FolderView::kMaxEntries) ? plan.viewFolders
                                                              : plan.closedFolders)
        .push_back(folder);
  }
  // Each folder's size looked at once: a folder that shrank between two looks would get
  // neither a view nor a rule.
  const auto viewsElsewhere =
      FolderView::foldersElsewhere(scope.hiddenPaths, plan.writableFolders, plan.maskedFolders);
  plan.unreadableMissing = FolderView::missingBeyondViews(scope.hiddenPaths, plan.writableFolders,
                                                          plan.maskedFolders, viewsElsewhere);
  plan.viewFolders.insert(plan.viewFolders.end(), viewsElsewhere.begin(), viewsElsewhere.end());
  // Pinned before the entries are listed, so that a folder that is both is bound once, as a
  // pin; and every view known first, so that none is bound in another.
  pinFoldersOnTheWay(plan, workspace);
  for (const auto& folder : plan.viewFolders) {
    addEntriesOf(folder, plan,
                 liesWithin(folder, workspace) ? EntriesIn::writableView : EntriesIn::readOnlyView);
  }
  for (const auto& folder : plan.closedFolders) addEntriesOf(folder, plan, EntriesIn::closedFolder);
  return plan;
}

SandboxArguments sandboxArgumentsFor(const std::string& bubblewrap, const ConfinementScope& scope,
                                     const std::set<std::string>& removedWhenMade) {
  const auto plan = sandboxPlanFor(scope, removedWhenMade);
  SandboxArguments arguments{bubblewrapBase(bubblewrap, scope.bounds.memoryFolderBytes), {}};
  for (auto& argument : plan.arguments()) arguments.bubblewrap.push_back(std::move(argument));
  arguments.bubblewrap.insert(arguments.bubblewrap.end(),
                              {"--chdir", canonicalPath(scope.workspace)});
  // Reading is granted beneath the folders commands write only where something must be kept
  // from reading: elsewhere the launcher lays no ruleset at all.
  if (plan.unreadableMissing.empty()) return arguments;
  for (const auto& folder : plan.writableFolders) {
    arguments.launcher.insert(arguments.launcher.end(),
                              {std::string(SandboxLaunchRequest::kReadableOption), folder});
  }
  for (const auto& path : plan.unreadableMissing) {
    arguments.launcher.insert(arguments.launcher.end(),
                              {std::string(SandboxLaunchRequest::kUnreadableOption), path});
  }
  return arguments;
}

// The sandbox launcher: the scope's, else the one installed beside the app, else the one the
// build made (a build's app runs from where the build put it). Looked for each time it is
// about to run, so that a launcher gone since the last command is named rather than met as
// an error of whichever step could not run it. Throws ChildProcessError (confinementFailed)
// naming where it looked when none can be run.
std::string sandboxLauncherFor(const ConfinementScope& scope) {
  std::vector<std::string> candidates;
  if (scope.sandboxLauncher) {
    candidates.push_back(*scope.sandboxLauncher);
  } else {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back((executable.parent_path() / kSandboxLauncherName).string());
    candidates.emplace_back(BRIVEL_SANDBOX_LAUNCHER_BUILD_PATH);
  }
  int failure = ENOENT;
  for (const auto& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    failure = errno;
  }
  std::string places;
  for (const auto& candidate : candidates) {
    places += (places.empty() ? "" : " or ") + candidate;
  }
  throw ChildProcessError::confinementFailed("finding the sandbox launcher at " + places,
                                             failure);
}

std::shared_ptr<BubblewrapSandbox> sandboxIn(const SandboxArguments& arguments,
                                             const std::string& launcher,
                                             BubblewrapSandbox::Bounds bounds,
                                             const std::optional<BubblewrapSandbox::Scope>& scope) {
  const SeccompFilter filter(SeccompFilter::Profile::withNamespaces);
  return std::make_shared<BubblewrapSandbox>(arguments.bubblewrap, launcher,
                                             arguments.launcher, filter.bytes(), bounds, scope);
}

// A sandbox that did not come up is tried once more before the command fails: on a machine
// short of processes or memory for a moment, bubblewrap's start can fail where the next one
// succeeds, and the alternative is a failed command the model must run again.
std::shared_ptr<BubblewrapSandbox> startSandbox(const SandboxArguments& arguments,
                                                const std::string& launcher,
                                                BubblewrapSandbox::Bounds bounds) {
  try {
    return sandboxIn(arguments, launcher, bounds, std::nullopt);
  } catch (const ChildProcessError&) {
    return sandboxIn(arguments, launcher, bounds, std::nullopt);
  }
}

// The scope that holds a whole sandbox to `bounds`, where `site` offers one. A systemd-run
// takes tens of milliseconds, which a sandbox pays once per session; a command under the
// Landlock fallback, which the app starts itself, would pay it every time, so it keeps to its
// limits alone.
std::optional<BubblewrapSandbox::Scope> scopeFor(const UserScopeSite& site,
                                                 const CommandBounds& bounds) {
  if (!site.offersScope(::getuid())) return std::nullopt;
  BubblewrapSandbox::Scope scope{{site.systemdRun, "--user", "--scope", "--quiet", "--collect",
                                  "--description=Brivel sandbox"},
                                 {"XDG_RUNTIME_DIR=" + site.runtimeDirectory},
                                 site.cgroupRoot};
  if (bounds.sandboxMemoryBytes != 0) {
    // Without swap, so that the bound is one of memory and the machine does not slow to a
    // crawl before it is reached.
    scope.command.insert(
        scope.command.end(),
        {"-p", "MemoryMax=" + std::to_string(bounds.sandboxMemoryBytes), "-p", "MemorySwapMax=0"});
  }
  if (bounds.processes != 0) {
    scope.command.insert(scope.command.end(),
                         {"-p", "TasksMax=" + std::to_string(bounds.processes)});
  }
  scope.command.emplace_back("--");
  return scope;
}

}  // namespace

// Building the ruleset lists every folder on the way to a hidden path and adds a rule per
// entry (hundreds of calls where /tmp is busy); checking it is still current takes a few. The
// bubblewrap sandbox is started once and serves the session's commands while what it was built
// from stays the same.
struct ConfinementCache::State {
  std::mutex mutex;
  std::shared_ptr<const LandlockRuleset> ruleset;
  // Commands given `ruleset` that had a /proc of their own (each added a rule for it).
  int rulesetOwnProcCommands = 0;
  // Made with the first sandbox over a repository and kept for the session, past the
  // sandboxes: destroyed after the last one, so its last sweep follows every command.
  std::shared_ptr<GitFolderWatch> gitWatch;
  std::shared_ptr<BubblewrapSandbox> sandbox;
  SandboxArguments sandboxArguments;
  CommandBounds sandboxBounds;
  // Set once a sandbox came up without the scope the user manager refused it: later sandboxes
  // of the session do not ask again.
  bool isScopeRefused = false;
  // Asked once, the first time Landlock confines a command.
  std::optional<OwnNamespaces> ownNamespaces;
  // Made with the first command Landlock confines, and kept by each such command until it
  // ends.
  std::shared_ptr<const AppLifeline> lifeline;
};

ConfinementCache::ConfinementCache() : state_(std::make_unique<State>()) {}
ConfinementCache::~ConfinementCache() = default;

std::vector<std::string> CommandConfinement::closedFolders(const ConfinementScope& givenScope) {
  auto scope = givenScope;
  scope.hiddenPaths = withOtherSpellings(givenScope.hiddenPaths, givenScope.workspace);
  scope.readOnlyPaths = withOtherSpellings(givenScope.readOnlyPaths, givenScope.workspace);
  const auto workspace = canonicalPath(scope.workspace);
  std::set<std::string> closed;
  for (const auto* paths : {&scope.hiddenPaths, &scope.readOnlyPaths}) {
    for (const auto& path : *paths) {
      auto standing = LocationStanding::of(path);
      closeFoldersOnTheWay(standing, workspace, closed);
    }
  }
  return {closed.begin(), closed.end()};
}

std::vector<std::string> CommandConfinement::takeRemovedGitFiles(ConfinementCache& cache) {
  std::shared_ptr<GitFolderWatch> watch;
  {
    const std::lock_guard lock(cache.state_->mutex);
    watch = cache.state_->gitWatch;
  }
  if (!watch) return {};
  return watch->takeRemoved();
}

std::vector<ConfinementMechanism> CommandConfinement::availableMechanisms() {
  std::vector<ConfinementMechanism> mechanisms;
  if (const auto bubblewrap = bubblewrapPath(); bubblewrap && canRunBubblewrap(*bubblewrap)) {
    mechanisms.push_back(ConfinementMechanism::bubblewrap);
  }
  if (LandlockRuleset::isAvailable()) mechanisms.push_back(ConfinementMechanism::landlock);
  return mechanisms;
}

PreparedConfinement CommandConfinement::prepare(const CheckedConfinementScope& checked,
                                                platform::ChildProcessOptions& options,
                                                ConfinementCache& cache) {
  if (checked.refusal()) {
    throw ChildProcessError::confinementFailed(
        "keeping the secret locations, the git metadata and the system folders of this "
        "workspace from commands",
        EPERM);
  }
  // Spelled in every way: a secret location reached inside the workspace by another path is
  // masked there too.
  const auto& scope = checked.scope();
  PreparedConfinement prepared;
  switch (checked.mechanism()) {
    case ConfinementMechanism::bubblewrap: {
      const auto bubblewrap = bubblewrapPath();
      if (!bubblewrap) throw ChildProcessError::confinementFailed("finding bwrap", ENOENT);
      // Before the sandbox is planned, so that a file planted since the last command is gone
      // rather than kept read-only as if it had stood there. A workspace without a repository
      // needs no watch (until one is made).
      // Under the workspace's real path, as the notice of what the watch removed names them
      // from there: the metadata check found, where it named the workspace so already.
      const auto realWorkspace = canonicalPath(scope.workspace);
      std::set<std::string> removedWhenMade;
      if (const auto redirecting =
              realWorkspace == scope.workspace
                  ? checked.git_.redirectingFiles
                  : WorkspaceGitMetadata::of(realWorkspace, scope.knownRepositories)
                        .redirectingFiles;
          !redirecting.empty()) {
        std::shared_ptr<GitFolderWatch> watch;
        {
          const std::lock_guard lock(cache.state_->mutex);
          auto& held = cache.state_->gitWatch;
          if (!held) held = std::make_shared<GitFolderWatch>();
          watch = held;
        }
        watch->guard(redirecting);
        removedWhenMade = watch->guarded();
      }
      auto arguments = sandboxArgumentsFor(*bubblewrap, scope, removedWhenMade);
      const BubblewrapSandbox::Bounds bounds{scope.bounds.processes,
                                             scope.bounds.memoryBytesPerProcess};
      std::shared_ptr<BubblewrapSandbox> sandbox;
      {
        const std::lock_guard lock(cache.state_->mutex);
        auto& state = *cache.state_;
        if (!state.sandbox || !state.sandbox->isRunning() || state.sandboxArguments != arguments ||
            state.sandboxBounds != scope.bounds) {
          // Commands still running in the one it replaces keep it until they end.
          state.sandbox.reset();
          state.sandboxArguments = {};
          const auto launcher = sandboxLauncherFor(scope);
          const auto userScope =
              state.isScopeRefused
                  ? std::nullopt
                  : scopeFor(scope.userScopeSite.value_or(UserScopeSite::ofThisProcess()),
                             scope.bounds);
          if (userScope) {
            try {
              state.sandbox = sandboxIn(arguments, launcher, bounds, userScope);
            } catch (const ChildProcessError&) {
              // Never a session without a sandbox for want of a scope: it starts as it would
              // without one, held to the commands' own limits.
            }
          }
          if (!state.sandbox) {
            state.sandbox = startSandbox(arguments, launcher, bounds);
            if (userScope) state.isScopeRefused = true;
          }
          state.sandboxArguments = std::move(arguments);
          state.sandboxBounds = scope.bounds;
        }
        sandbox = state.sandbox;
      }
      prepared.boundingCgroup = sandbox->cgroupFolder();
      if (!prepared.boundingCgroup.empty()) {
        prepared.boundEventsAtStart = CgroupBoundEvents::read(prepared.boundingCgroup);
      }
      options.host = sandbox.get();
      prepared.host = std::move(sandbox);
      break;
    }
    case ConfinementMechanism::landlock: {
      const auto rules = landlockRulesFor(scope);
      std::shared_ptr<const LandlockRuleset> ruleset;
      std::shared_ptr<const AppLifeline> lifeline;
      auto namespaces = OwnNamespaces::none;
      {
        const std::lock_guard lock(cache.state_->mutex);
        auto& state = *cache.state_;
        if (!state.ownNamespaces) state.ownNamespaces = ownNamespacesHere();
        if (!state.lifeline) state.lifeline = std::make_shared<const AppLifeline>();
        lifeline = state.lifeline;
        namespaces = *state.ownNamespaces;
        if (!state.ruleset || !state.ruleset->isCurrent(rules) ||
            state.rulesetOwnProcCommands == LandlockRuleset::kCommandsPerOwnProcRuleset) {
          state.ruleset = std::make_shared<const LandlockRuleset>(rules);
          state.rulesetOwnProcCommands = 0;
        }
        if (namespaces == OwnNamespaces::userPidAndMount) ++state.rulesetOwnProcCommands;
        ruleset = state.ruleset;
      }
      // Landlock cannot keep a repository from being made at the top of a workspace that has
      // none; a read-only empty `.git` there can, where the command has a mount namespace.
      std::vector<std::string> readOnlyFolders;
      std::optional<CommandMountView> view;
      if (namespaces == OwnNamespaces::userPidAndMount) {
        const auto workspace = canonicalPath(scope.workspace);
        WorkspaceGitMetadata::placeholderFolder(workspace);
        if (WorkspaceGitMetadata::of(workspace).isPlaceholder) {
          readOnlyFolders.push_back(workspace + "/.git");
        }
        // Looked at for each command, so a secret location that appeared since is covered.
        view.emplace(scope.hiddenPaths,
                     std::vector<std::string>(kHostSharedFolders.begin(), kHostSharedFolders.end()),
                     std::vector<std::string>{workspace, canonicalPath(scope.scratch)});
      }
      prepared.child = std::make_unique<LandlockConfinement>(
          scope, std::move(ruleset), std::move(lifeline), sandboxLauncherFor(scope), namespaces,
          std::move(readOnlyFolders), std::move(view));
      options.confinement = prepared.child.get();
      break;
    }
  }
  options.withholdsVariable = isWithheldVariable;
  options.environmentOverrides["TMPDIR"] = scope.scratch;
  options.killsGroupWhenShellEnds = true;
  return prepared;
}

}  // namespace brivel::agent
