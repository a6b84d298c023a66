#include "agent/env/command_confinement.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/config/paths.hpp"
#include "agent/env/workspace_git_metadata.hpp"
#include "agent/provider/auth/cli/codex_cli_auth.hpp"
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"

namespace brivel::agent {

std::string_view toString(ConfinementMechanism mechanism) noexcept {
  switch (mechanism) {
    case ConfinementMechanism::bubblewrap:
      return "bubblewrap";
    case ConfinementMechanism::landlock:
      return "landlock";
  }
  return "unknown";
}

namespace {

// Both as given and with its links resolved, so a folder reached either way is recognised;
// without a trailing "/".
std::vector<std::string> spellingsOfPath(const std::string& path) {
  const auto trimmed = [](std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  const std::filesystem::path given = std::filesystem::path(path).lexically_normal();
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(given, error);
  if (error || resolved == given) return {trimmed(given.string())};
  return {trimmed(given.string()), trimmed(resolved.string())};
}

bool isInside(const std::string& inner, const std::string& outer) {
  return inner == outer || inner.starts_with(outer == "/" ? outer : outer + "/");
}

// Whether `inner` lies within `outer` (or is it) in any of their spellings.
bool isInsideAny(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  for (const auto& innerSpelling : inner) {
    for (const auto& outerSpelling : outer) {
      if (isInside(innerSpelling, outerSpelling)) return true;
    }
  }
  return false;
}

// A link on the way to `hidden` (the location itself included) that lies in the workspace
// (any of its spellings), where a command could replace it; nothing when there is none.
std::optional<std::string> replaceableLinkOnTheWay(const std::string& hidden,
                                                   const std::vector<std::string>& workspace) {
  for (auto path = std::filesystem::path(hidden).lexically_normal(); path.has_relative_path();
       path = path.parent_path()) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
    if (isInsideAny(spellingsOfPath(path.parent_path().string()), workspace)) return path.string();
  }
  return std::nullopt;
}

bool isLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link among the workspace's git files that bubblewrap keeps read-only (the `.git` itself,
// a hooks folder, a config): its binds would land where the link leads, and the link itself
// could be replaced by a command; nothing when there is none.
std::optional<std::string> linkAmongGitFiles(const std::string& workspace,
                                             const WorkspaceGitMetadata& metadata) {
  if (const auto git = workspace + "/.git"; isLink(git)) return git;
  for (const auto* paths : {&metadata.pinnedFolders, &metadata.readOnlyPaths}) {
    for (const auto& path : *paths) {
      if (isLink(path)) return path;
    }
  }
  return std::nullopt;
}

// The location a variable names, where it names an absolute one: an XDG base directory, or a
// tool's own folder or file that it reads instead of the home folder's default.
std::optional<std::filesystem::path> locationIn(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// What `path` leads to, as the device and inode a second mount of it shares.
std::optional<std::pair<dev_t, ino_t>> identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::pair{status.st_dev, status.st_ino};
}

// Every mount point of this process, from the kernel's table (none where there is no such
// table).
std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    // Spaces, tabs, newlines and backslashes come as three octal digits after a backslash.
    std::string decoded;
    for (std::size_t index = 0; index < point.size(); ++index) {
      if (point[index] == '\\' && index + 3 < point.size()) {
        decoded.push_back(static_cast<char>(std::stoi(point.substr(index + 1, 3), nullptr, 8)));
        index += 3;
      } else {
        decoded.push_back(point[index]);
      }
    }
    points.push_back(std::move(decoded));
  }
  return points;
}

}  // namespace

std::vector<std::string> CommandConfinement::withOtherSpellings(
    const std::vector<std::string>& paths, const std::string& workspace) {
  std::vector<std::string> spelled = paths;
  const auto top = std::filesystem::path(workspace).lexically_normal().string();
  auto places = mountPoints();
  places.push_back(top);
  std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> placeIdentities;
  for (const auto& place : places) {
    if (const auto identity = identityOf(place)) placeIdentities.emplace_back(place, *identity);
  }
  for (const auto& path : paths) {
    const auto normal = std::filesystem::path(path).lexically_normal();
    // Beneath a folder reached by another path: the workspace, or a second mount.
    for (auto folder = normal; folder.has_relative_path(); folder = folder.parent_path()) {
      const auto identity = identityOf(folder.string());
      if (!identity) continue;
      for (const auto& [place, placeIdentity] : placeIdentities) {
        if (placeIdentity != *identity || place == folder.string()) continue;
        auto other = (std::filesystem::path(place) / normal.lexically_relative(folder))
                         .lexically_normal()
                         .string();
        while (other.size() > 1 && other.back() == '/') other.pop_back();
        spelled.push_back(std::move(other));
      }
    }
    // The path itself, reached as a folder on the way to the workspace.
    const auto identity = identityOf(normal.string());
    if (!identity) continue;
    for (auto folder = std::filesystem::path(top); folder.has_relative_path();
         folder = folder.parent_path()) {
      if (folder != normal && identityOf(folder.string()) == identity) {
        spelled.push_back(folder.string());
      }
    }
  }
  return spelled;
}

std::vector<std::string> CommandConfinement::secretPaths(const std::filesystem::path& home) {
  std::vector<std::string> paths{
      Paths::globalDir(home).string(),
      // The app's preferences name the server its account tokens go to: a command that could
      // rewrite them would have the next start send the tokens elsewhere.
      (home / ".config/brivel").string(),
      CodexCLIAuth::defaultPath(home).parent_path().string(),
      GeminiCLIAuth::defaultPath(home).parent_path().string(),
      (home / ".local/share/keyrings").string(),
      (home / ".local/share/kwalletd").string(),
      (home / ".ssh").string(),
      (home / ".gnupg").string(),
      (home / ".netrc").string(),
      (home / ".git-credentials").string(),
      // Other tools' logins and tokens, each as good as the user's account there.
      (home / ".aws").string(),
      (home / ".config/gh").string(),
      (home / ".config/glab-cli").string(),
      (home / ".docker/config.json").string(),
      (home / ".kube").string(),
      (home / ".npmrc").string(),
      (home / ".pypirc").string(),
      (home / ".cargo/credentials.toml").string(),
      (home / ".cargo/credentials").string(),
      (home / ".pgpass").string(),
      (home / ".vault-token").string(),
      (home / ".cache/huggingface/token").string(),
      (home / ".config/gcloud").string(),
      (home / ".azure").string(),
      (home / ".config/git/credentials").string(),
      (home / ".cache/huggingface/stored_tokens").string(),
      (home / ".config/rclone").string(),
      (home / ".rclone.conf").string(),
      (home / ".config/sops").string(),
      (home / ".config/containers/auth.json").string(),
      (home / ".terraform.d/credentials.tfrc.json").string(),
      (home / ".terraformrc").string(),
      (home / ".m2/settings-security.xml").string(),
      (home / ".gradle/gradle.properties").string(),
      (home / ".my.cnf").string(),
      (home / ".mylogin.cnf").string(),
      // Browser and mail profiles: saved passwords, the cookies of every signed-in site, mail
      // accounts; also as the snap and Flatpak packages keep them.
      (home / ".mozilla").string(),
      (home / ".thunderbird").string(),
      (home / ".config/chromium").string(),
      (home / ".config/google-chrome").string(),
      (home / ".config/google-chrome-beta").string(),
      (home / ".config/google-chrome-unstable").string(),
      (home / ".config/BraveSoftware").string(),
      (home / ".config/microsoft-edge").string(),
      (home / ".config/microsoft-edge-beta").string(),
      (home / ".config/microsoft-edge-dev").string(),
      (home / "snap/firefox").string(),
      (home / "snap/thunderbird").string(),
      (home / "snap/chromium").string(),
      (home / "snap/brave").string(),
      (home / ".var/app/org.mozilla.firefox").string(),
      (home / ".var/app/org.mozilla.Thunderbird").string(),
      (home / ".var/app/net.thunderbird.Thunderbird").string(),
      (home / ".var/app/org.chromium.Chromium").string(),
      (home / ".var/app/com.google.Chrome").string(),
      (home / ".var/app/com.brave.Browser").string(),
      (home / ".var/app/com.microsoft.Edge").string(),
  };
  // Where the environment moves them, the tools read there instead (the home folder's
  // defaults stay masked too).
  if (const auto config = locationIn("XDG_CONFIG_HOME")) {
    for (const std::string_view name :
         {"brivel", "gh", "glab-cli", "gcloud", "git/credentials", "rclone", "sops",
          "containers/auth.json", "chromium", "google-chrome", "google-chrome-beta",
          "google-chrome-unstable", "BraveSoftware", "microsoft-edge", "microsoft-edge-beta",
          "microsoft-edge-dev"}) {
      paths.push_back((*config / name).string());
    }
  }
  if (const auto data = locationIn("XDG_DATA_HOME")) {
    paths.push_back((*data / "keyrings").string());
    paths.push_back((*data / "kwalletd").string());
  }
  if (const auto cache = locationIn("XDG_CACHE_HOME")) {
    paths.push_back((*cache / "huggingface/token").string());
    paths.push_back((*cache / "huggingface/stored_tokens").string());
  }
  for (const char* variable :
       {"GNUPGHOME", "AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE", "GH_CONFIG_DIR",
        "GLAB_CONFIG_DIR", "CLOUDSDK_CONFIG", "AZURE_CONFIG_DIR", "NPM_CONFIG_USERCONFIG",
        "PGPASSFILE", "GOOGLE_APPLICATION_CREDENTIALS", "NETRC", "HF_TOKEN_PATH",
        "HF_STORED_TOKENS_PATH", "REGISTRY_AUTH_FILE", "TF_CLI_CONFIG_FILE", "TERRAFORM_CONFIG",
        "RCLONE_CONFIG", "SOPS_AGE_KEY_FILE"}) {
    if (const auto location = locationIn(variable)) paths.push_back(location->string());
  }
  if (const auto docker = locationIn("DOCKER_CONFIG")) {
    paths.push_back((*docker / "config.json").string());
  }
  if (const auto cargo = locationIn("CARGO_HOME")) {
    paths.push_back((*cargo / "credentials.toml").string());
    paths.push_back((*cargo / "credentials").string());
  }
  if (const auto huggingFace = locationIn("HF_HOME")) {
    paths.push_back((*huggingFace / "token").string());
    paths.push_back((*huggingFace / "stored_tokens").string());
  }
  if (const auto gradle = locationIn("GRADLE_USER_HOME")) {
    paths.push_back((*gradle / "gradle.properties").string());
  }
  // KUBECONFIG names a list of files, each of which may hold a cluster's credentials.
  if (const char* kubeconfig = std::getenv("KUBECONFIG")) {
    std::string_view list(kubeconfig);
    while (!list.empty()) {
      const auto end = std::min(list.find(':'), list.size());
      if (list.front() == '/') paths.emplace_back(list.substr(0, end));
      list.remove_prefix(std::min(end + 1, list.size()));
    }
  }
  return paths;
}

std::vector<std::string> CommandConfinement::startupPaths(const std::filesystem::path& home) {
  std::vector<std::string> paths;
  for (const std::string_view name :
       {".profile", ".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".bash_aliases",
        ".bash_completion", ".local/share/bash-completion", ".zshenv", ".zshrc", ".zprofile",
        ".zlogin", ".zlogout", ".kshrc", ".mkshrc", ".cshrc", ".tcshrc", ".login", ".logout",
        ".xprofile", ".xsession", ".Xsession", ".xsessionrc", ".xinitrc", ".xserverrc",
        ".gnomerc", ".pam_environment", ".config/fish", ".config/autostart",
        ".config/autostart-scripts", ".config/plasma-workspace", ".config/lxsession",
        ".config/openbox", ".config/i3", ".i3", ".config/sway", ".config/hypr", ".config/systemd",
        ".local/share/systemd", ".config/environment.d", ".local/share/dbus-1", ".gitconfig",
        ".config/git", ".local/bin", "bin"}) {
    paths.push_back((home / name).string());
    // The session, the user's service manager and the shells look where the environment moves
    // these folders too (the home folder's defaults stay read-only as well).
    for (const auto& [prefix, variable] :
         {std::pair{std::string_view(".config/"), "XDG_CONFIG_HOME"},
          std::pair{std::string_view(".local/share/"), "XDG_DATA_HOME"}}) {
      const auto folder = name.starts_with(prefix) ? locationIn(variable) : std::nullopt;
      if (folder) paths.push_back((*folder / name.substr(prefix.size())).string());
    }
  }
  return paths;
}

namespace {

// What refusalFor says of `scope`, whose paths are spelled already, and `git`, the metadata of
// its workspace.
std::optional<std::string> refusalOf(ConfinementMechanism mechanism, const ConfinementScope& scope,
                                     const WorkspaceGitMetadata& git) {
  const bool isLandlock = mechanism == ConfinementMechanism::landlock;
  const auto workspace = spellingsOfPath(scope.workspace);
  // Bubblewrap binds the workspace writable and recursively, so a workspace holding these
  // would lay the host's over the sandbox's own; Landlock would let commands write the
  // host's devices and runtime sockets.
  for (const std::string system : {"/dev", "/proc", "/run", "/tmp"}) {
    if (!isInsideAny(spellingsOfPath(system), workspace)) continue;
    return fmt::format(
        "Sandbox mode is not available for this workspace: it is or holds {}, a system "
        "folder the sandbox gives commands a private copy of; choose a folder that holds no "
        "system folder, or Full Access",
        system);
  }
  for (const auto& hidden : scope.hiddenPaths) {
    const auto hiddenSpellings = spellingsOfPath(hidden);
    const bool liesInHidden = isInsideAny(workspace, hiddenSpellings);
    if (liesInHidden) {
      return fmt::format(
          "Sandbox mode is not available for this workspace: it lies in {}, a location the "
          "sandbox keeps from commands (keys, logins, the app's own files); choose another "
          "folder or Full Access",
          hidden);
    }
    if (!isLandlock) {
      // Bubblewrap masks the location where the link leads; the link itself, in the writable
      // workspace, could be replaced by a folder the user's programs would take for the real
      // one, and a link cannot be a mount point.
      if (const auto link = replaceableLinkOnTheWay(hidden, workspace)) {
        return fmt::format(
            "Sandbox mode is not available for this workspace: it holds {}, a location the "
            "sandbox keeps from commands, through the link {}, which a command could replace "
            "with a folder of its own; make the link a plain folder, or choose another folder "
            "or Full Access",
            hidden, *link);
      }
      continue;
    }
    if (!isInsideAny(hiddenSpellings, workspace)) continue;
    return fmt::format(
        "Sandbox mode is not available for this workspace on this machine: it holds {}, a "
        "location the sandbox keeps from commands (keys, logins, the app's own files), and the "
        "sandbox this machine offers (Landlock, as bubblewrap cannot run here) cannot keep a "
        "part of the workspace from them; choose a folder that holds no such location, or "
        "Full Access",
        hidden);
  }
  if (const auto link = isLandlock ? std::nullopt : linkAmongGitFiles(scope.workspace, git)) {
    return fmt::format(
        "Sandbox mode is not available for this workspace: its git file {} is a link, which "
        "a sandboxed command could replace to run code in your later git commands, as a link "
        "cannot be kept read-only; make it a plain file or folder, or choose Full Access",
        *link);
  }
  for (const auto& readOnly : scope.readOnlyPaths) {
    if (!isLandlock || !isInsideAny(spellingsOfPath(readOnly), workspace)) continue;
    return fmt::format(
        "Sandbox mode is not available for this workspace on this machine: it holds {}, which "
        "your shell, desktop or git runs or obeys later, so a sandboxed command could change it "
        "to run code outside the sandbox, and the sandbox this machine offers (Landlock, as "
        "bubblewrap cannot run here) cannot keep a part of the workspace read-only; choose a "
        "folder that holds no such file, or Full Access",
        readOnly);
  }
  if (!isLandlock) return std::nullopt;
  if (git.isOwnRepository) {
    return std::string(
        "Sandbox mode is not available for this workspace on this machine: it holds a git "
        "repository, whose hooks and config a sandboxed command could change to run code in "
        "your later git commands, and the sandbox this machine offers (Landlock, as bubblewrap "
        "cannot run here) cannot keep them read-only while the rest stays writable; choose "
        "Full Access, or install bubblewrap (bwrap) and allow it to create namespaces");
  }
  if (!git.repositoriesFurtherDown.empty()) {
    return fmt::format(
        "Sandbox mode is not available for this workspace on this machine: it holds a git "
        "repository further down ({}), whose hooks and config a sandboxed command could change "
        "to run code in your later git commands there, and the sandbox this machine offers "
        "(Landlock, as bubblewrap cannot run here) cannot keep them read-only while the rest "
        "stays writable; choose a folder that holds no git repository, or Full Access, or "
        "install bubblewrap (bwrap) and allow it to create namespaces",
        std::filesystem::path(git.repositoriesFurtherDown.front()).parent_path().string());
  }
  return std::nullopt;
}

}  // namespace

CheckedConfinementScope CommandConfinement::check(ConfinementMechanism mechanism,
                                                  const ConfinementScope& givenScope) {
  auto scope = givenScope;
  scope.hiddenPaths = withOtherSpellings(givenScope.hiddenPaths, givenScope.workspace);
  scope.readOnlyPaths = withOtherSpellings(givenScope.readOnlyPaths, givenScope.workspace);
  auto git = WorkspaceGitMetadata::of(scope.workspace, scope.knownRepositories);
  auto refusal = refusalOf(mechanism, scope, git);
  return {mechanism, std::move(scope), std::move(git), std::move(refusal)};
}

std::optional<std::string> CommandConfinement::refusalFor(ConfinementMechanism mechanism,
                                                          const ConfinementScope& scope) {
  return check(mechanism, scope).refusal();
}

}  // namespace brivel::agent
