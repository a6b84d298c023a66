#include "agent/env/workspace_git_metadata.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// Submodule names may hold slashes, so a submodule's git folder can lie several folders
// beneath `modules`; and submodules nest. Bounds keep a hostile tree from making the search
// (run before every confined command) long.
constexpr int kMaxModuleDepth = 8;
constexpr std::size_t kMaxFoldersSearched = 512;
// Repositories further down are looked for this many levels beneath the workspace's top, in at
// most this many folders, shallowest first: enough for a folder of projects, and a few
// milliseconds where the bound is reached (see bench/workspace_git_metadata_bench.cpp).
constexpr int kMaxRepositoryDepth = 4;
constexpr std::size_t kMaxFoldersVisited = 500;
// A config larger than this is not searched for a working tree.
constexpr std::streamsize kMaxConfigBytes = 1 << 20;

enum class Kind { missing, folder, file, other };

enum class Links { followed, notFollowed };

// Inside a git folder a link is neither a git folder nor a file git made; the workspace's own
// `.git` is taken wherever it leads, as git takes it.
Kind kindOf(const std::string& path, Links links = Links::notFollowed) {
  struct stat status {};
  const int result =
      links == Links::followed ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (result != 0) return Kind::missing;
  if (S_ISDIR(status.st_mode)) return Kind::folder;
  if (S_ISREG(status.st_mode)) return Kind::file;
  return Kind::other;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// `core.worktree` of a submodule's git folder: where git keeps the submodule's working tree,
// whose `.git` file points back here. Only the plain form git itself writes is read.
std::optional<std::string> workingTreeOf(const std::string& gitFolder) {
  std::ifstream file(gitFolder + "/config");
  std::string text(static_cast<std::size_t>(kMaxConfigBytes), '\0');
  file.read(text.data(), kMaxConfigBytes);
  text.resize(static_cast<std::size_t>(file.gcount()));
  bool inCore = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with('[')) {
      inCore = line == "[core]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inCore || equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) != "worktree") continue;
    const auto value = trimmed(line.substr(equals + 1));
    if (value.empty()) return std::nullopt;
    return (fs::path(gitFolder) / value).lexically_normal().string();
  }
  return std::nullopt;
}

// The first line of a small file git wrote (a linked worktree's `gitdir`), as an absolute
// path; nothing when it holds none.
std::optional<std::string> firstLineOf(const std::string& path) {
  constexpr std::streamsize kMaxLineBytes = 4096;
  std::ifstream file(path);
  std::string line(static_cast<std::size_t>(kMaxLineBytes), '\0');
  file.read(line.data(), kMaxLineBytes);
  line.resize(static_cast<std::size_t>(file.gcount()));
  line = std::string(trimmed(line.substr(0, line.find('\n'))));
  if (!line.starts_with('/')) return std::nullopt;
  return fs::path(line).lexically_normal().string();
}

class Search {
 public:
  explicit Search(const std::string& workspace) : workspace_(workspace) {}

  WorkspaceGitMetadata found() && { return std::move(found_); }

  // A git folder with hooks and config of its own; `depth` counts the submodules above it.
  void addRepository(const std::string& gitFolder, int depth) {
    found_.pinnedFolders.push_back(gitFolder);
    found_.hooksFolders.push_back(gitFolder + "/hooks");
    found_.readOnlyPaths.push_back(gitFolder + "/hooks");
    found_.readOnlyPaths.push_back(gitFolder + "/config");
    // Also where missing: a command that made one would send git to hooks and config of its
    // choosing.
    addRedirecting(gitFolder + "/commondir");
    addRedirecting(gitFolder + "/config.worktree");
    if (depth >= kMaxModuleDepth) return;
    if (kindOf(gitFolder + "/modules") == Kind::folder) {
      found_.pinnedFolders.push_back(gitFolder + "/modules");
      searchModules(gitFolder + "/modules", depth + 1);
    }
    if (depth == 0 && kindOf(gitFolder + "/worktrees") == Kind::folder) {
      found_.pinnedFolders.push_back(gitFolder + "/worktrees");
      for (const auto& linked : foldersIn(gitFolder + "/worktrees")) {
        found_.pinnedFolders.push_back(linked);
        addRedirecting(linked + "/commondir");
        // Read where the repository's config turns on worktree configs.
        addRedirecting(linked + "/config.worktree");
        // The worktree's own `.git` file, which its `gitdir` names: pointed elsewhere, git run
        // there would take another repository's hooks and config.
        if (const auto pointer = firstLineOf(linked + "/gitdir");
            pointer && liesInWorkspace(*pointer)) {
          addIfPresent(*pointer);
        }
      }
    }
  }

  void addRedirecting(const std::string& path) {
    found_.readOnlyPaths.push_back(path);
    found_.redirectingFiles.push_back(path);
  }

  void addIfPresent(const std::string& path) {
    if (kindOf(path) != Kind::missing) addOnce(path);
  }

  // The repositories beneath the top: each `.git` folder git takes as a repository gets what
  // the workspace's own gets, each `.git` file is kept as the workspace's own would be. A link
  // is listed too, so that bubblewrap refuses it as it refuses a link at the top. Links are
  // never followed and no `.git` folder is entered; a folder git takes as no repository (no
  // HEAD) is passed over, as one a command would make.
  void searchFurtherDown() {
    std::vector<std::string> level{workspace_};
    std::size_t visited = 0;
    for (int depth = 0; !level.empty(); ++depth) {
      std::vector<std::string> next;
      for (const auto& folder : level) {
        if (++visited > kMaxFoldersVisited) return;
        // The deepest folders are the most, and only their `.git` is looked at.
        if (depth == kMaxRepositoryDepth) {
          if (const auto kind = kindOf(folder + "/.git"); kind != Kind::missing) {
            addFurtherDown(folder + "/.git", kind);
          }
          continue;
        }
        const auto git = listFolder(folder, next);
        if (depth > 0 && git != Kind::missing) addFurtherDown(folder + "/.git", git);
      }
      level = std::move(next);
    }
  }

  // Each of `repositories` (`.git` folders beneath the top) the bounded search passed over
  // that is still a repository there, reached through no link: a command cannot push one
  // out of the search by making folders that use up its bound.
  void addKnown(const std::vector<std::string>& repositories) {
    for (const auto& git : repositories) {
      const auto& found = found_.repositoriesFurtherDown;
      if (!liesInWorkspace(git) || std::find(found.begin(), found.end(), git) != found.end()) {
        continue;
      }
      if (isReachedThroughLink(git) || kindOf(git) != Kind::folder) continue;
      addFurtherDown(git, Kind::folder);
    }
  }

 private:
  [[nodiscard]] bool isReachedThroughLink(const std::string& path) const {
    for (auto folder = fs::path(path).parent_path(); folder.string().size() > workspace_.size();
         folder = folder.parent_path()) {
      if (kindOf(folder.string()) != Kind::folder) return true;
    }
    return false;
  }

  void addFurtherDown(const std::string& git, Kind kind) {
    switch (kind) {
      case Kind::folder:
        if (kindOf(git + "/HEAD") != Kind::file) return;
        addRepository(git, 0);
        addPlaceholdersAbove(fs::path(git).parent_path());
        break;
      case Kind::file:
      case Kind::other:
        addOnce(git);
        break;
      case Kind::missing:
        return;
    }
    found_.repositoriesFurtherDown.push_back(git);
  }

  // With its HEAD removed, a repository further down is no repository to git, which then takes
  // the nearest one above it: the `.git` of a folder on the way, had a command made one there,
  // would be the one the user's next git command in the repository takes. A folder on the way
  // that holds a repository of its own is kept as one; the top is kept as the workspace's own.
  void addPlaceholdersAbove(const fs::path& repository) {
    for (auto folder = repository.parent_path(); folder.string().size() > workspace_.size();
         folder = folder.parent_path()) {
      const auto git = folder.string() + "/.git";
      const auto kind = kindOf(git);
      if (kind == Kind::folder && kindOf(git + "/HEAD") == Kind::file) continue;
      // A `.git` file or link there is met by the walk.
      if (kind != Kind::missing && kind != Kind::folder) continue;
      if (added_.contains(git)) continue;
      addOnce(git);
      found_.foldersOnTheWay.push_back(folder.string());
    }
  }

  // A `.git` file is met both as a submodule's or a linked worktree's and in the walk.
  void addOnce(const std::string& path) {
    if (added_.insert(path).second) found_.readOnlyPaths.push_back(path);
  }

  // Adds the folders in `folder` to `folders`, links not followed, but its `.git` and a
  // `node_modules` (where packages hold no repositories, and whose thousands of folders would
  // use up the bound); gives what its `.git` is (a link is `other`). Nothing where it cannot
  // be read or is itself a link.
  static Kind listFolder(const std::string& folder, std::vector<std::string>& folders) {
    const int descriptor =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return Kind::missing;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor), ::closedir);
    if (!listing) {
      ::close(descriptor);
      return Kind::missing;
    }
    auto git = Kind::missing;
    while (const auto* entry = ::readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      auto type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
      }
      if (name == ".git") {
        git = type == DT_DIR ? Kind::folder : type == DT_REG ? Kind::file : Kind::other;
      } else if (type == DT_DIR && name != "node_modules") {
        folders.push_back(folder + "/" + entry->d_name);
      }
    }
    return git;
  }

  // A folder holding HEAD is a submodule's git folder; any other folder is a part of a name.
  void searchModules(const std::string& folder, int depth) {
    for (const auto& inner : foldersIn(folder)) {
      if (kindOf(inner + "/HEAD") == Kind::file) {
        addRepository(inner, depth);
        if (const auto tree = workingTreeOf(inner); tree && liesInWorkspace(*tree)) {
          addIfPresent(*tree + "/.git");
        }
      } else if (depth < kMaxModuleDepth) {
        found_.pinnedFolders.push_back(inner);
        searchModules(inner, depth + 1);
      }
    }
  }

  [[nodiscard]] bool liesInWorkspace(const std::string& path) const {
    return path.starts_with(workspace_ + "/");
  }

  std::vector<std::string> foldersIn(const std::string& folder) {
    std::vector<std::string> folders;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
      if (++searched_ > kMaxFoldersSearched) break;
      if (entries->symlink_status(error).type() == fs::file_type::directory) {
        folders.push_back(entries->path().string());
      }
    }
    return folders;
  }

  std::string workspace_;
  WorkspaceGitMetadata found_;
  std::set<std::string> added_;
  std::size_t searched_ = 0;
};

}  // namespace

WorkspaceGitMetadata WorkspaceGitMetadata::of(const std::string& workspace,
                                              const std::vector<std::string>& knownRepositories) {
  const auto git = workspace + "/.git";
  Search search(workspace);
  std::error_code error;
  bool isPlaceholder = false;
  bool isOwnRepository = false;
  switch (kindOf(git, Links::followed)) {
    case Kind::folder:
      // An empty one is the sandbox's stand-in for a repository there is none of (see
      // placeholderFolder), which git passes over: kept read-only whole.
      isPlaceholder = fs::is_empty(git, error);
      isOwnRepository = !isPlaceholder;
      if (isPlaceholder) {
        search.addIfPresent(git);
      } else {
        search.addRepository(git, 0);
      }
      break;
    case Kind::file:
      // A linked worktree's or a submodule's pointer to its repository: pointed elsewhere,
      // the user's next git command would take hooks and config from wherever the command
      // chose.
      isOwnRepository = true;
      search.addIfPresent(git);
      break;
    case Kind::missing:
    case Kind::other:
      break;
  }
  search.searchFurtherDown();
  search.addKnown(knownRepositories);
  auto found = std::move(search).found();
  found.isPlaceholder = isPlaceholder;
  found.isOwnRepository = isOwnRepository;
  return found;
}

void WorkspaceGitMetadata::placeholderFolder(const std::string& workspace) noexcept {
  constexpr mode_t kPlaceholderMode = 0700;
  const auto git = workspace + "/.git";
  if (kindOf(git) == Kind::missing) ::mkdir(git.c_str(), kPlaceholderMode);
}

}  // namespace brivel::agent
