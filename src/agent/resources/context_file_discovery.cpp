#include "agent/resources/context_file_discovery.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/resource_files.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {

namespace {

bool isContextFileName(const std::string& name) {
  return std::any_of(
      Paths::contextFilenames.begin(), Paths::contextFilenames.end(),
      [&name](std::string_view wanted) { return platform::equalsIgnoringAsciiCase(name, wanted); });
}

// One spelling per folder ("/a/b", not "/a/b/" or "/a/c/../b"), so a file met twice is
// listed once. A relative folder stays relative once the current folder has been removed.
std::filesystem::path normalFolder(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  auto folder = (error ? path : absolute).lexically_normal();
  if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  return folder;
}

std::filesystem::path realPathOf(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error).lexically_normal();
  auto real = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : real;
}

// The folders above the workspace's repository belong to the user or the system, not to
// whoever wrote the repository: there a context file is followed as the global directory's
// are (a home's "Agents.md" kept in a dotfiles folder). The walk goes up the workspace's path
// as it is written, which may pass through links ("~/code" leading to "/data/proj"): a level
// is the repository's when it really lies in the repository, and any other level of the walk
// lies above it, however the real paths of the two relate.
ResourceLinkReach reachAt(const std::filesystem::path& level,
                          const std::filesystem::path& realRepository) {
  if (realRepository.empty()) return ResourceLinkReach::roots;
  return isWithinDirectory(realPathOf(level), realRepository) ? ResourceLinkReach::roots
                                                              : ResourceLinkReach::anywhere;
}

}  // namespace

ContextFileLookup findContextFileWithDiagnostics(const std::filesystem::path& directory) {
  return findContextFileWithDiagnostics(directory,
                                        workspaceLinkScope(directory, Paths::globalDir()));
}

ContextFileLookup findContextFileWithDiagnostics(const std::filesystem::path& directory,
                                                 const ResourceLinkScope& scope) {
  ContextFileLookup lookup;
  if (!resourceEntryExists(directory.string())) return lookup;
  auto listing = listResourceDirectory(directory.string());
  if (!listing.value) {
    lookup.diagnostics.push_back({ResourceDiagnosticSeverity::error, "context", directory.string(),
                                  "Failed to list context directory: " + listing.error});
    return lookup;
  }
  const auto match = std::find_if(listing.value->begin(), listing.value->end(), isContextFileName);
  if (match == listing.value->end()) return lookup;
  const std::string path = (directory / *match).string();
  auto anchored = scope;
  anchored.anchor = directory;
  if (auto text = readResourceText(path, anchored, "context", "Failed to read context file: ",
                                   "Context file is not valid UTF-8", lookup.diagnostics)) {
    lookup.file = ContextFile{path, std::move(*text)};
  }
  return lookup;
}

std::optional<ContextFile> findContextFile(const std::filesystem::path& directory) {
  return findContextFileWithDiagnostics(directory).file;
}

ContextFilesLookup loadContextFilesWithDiagnostics(const std::filesystem::path& cwd,
                                                   const std::filesystem::path& globalDir) {
  // The scope of the folder the walk goes up: the system resolves ".." after a link in the
  // path as given from the link's target ("~/code/../code/sub" need not lead to "~/code/sub"),
  // and would find another repository, or none.
  const auto folder = normalFolder(cwd);
  return loadContextFilesWithDiagnostics(folder, globalDir, workspaceLinkScope(folder, globalDir));
}

ContextFilesLookup loadContextFilesWithDiagnostics(const std::filesystem::path& cwd,
                                                   const std::filesystem::path& globalDir,
                                                   const ResourceLinkScope& scope) {
  ContextFilesLookup result;
  std::set<std::string> taken;
  const auto realRepository =
      scope.roots.empty() ? std::filesystem::path() : realPathOf(scope.roots.front());
  const auto look = [&result, &scope, &realRepository](const std::filesystem::path& directory) {
    auto levelScope = scope;
    levelScope.reach = reachAt(directory, realRepository);
    auto found = findContextFileWithDiagnostics(directory, levelScope);
    std::move(found.diagnostics.begin(), found.diagnostics.end(),
              std::back_inserter(result.diagnostics));
    return std::move(found.file);
  };
  if (auto global = look(normalFolder(globalDir))) {
    taken.insert(global->path);
    result.files.push_back(std::move(*global));
  }
  std::vector<ContextFile> ancestors;
  for (auto level = normalFolder(cwd);;) {
    if (auto file = look(level)) {
      if (taken.insert(file->path).second) ancestors.push_back(std::move(*file));
    }
    if (level == level.root_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  result.files.insert(result.files.end(), std::make_move_iterator(ancestors.rbegin()),
                      std::make_move_iterator(ancestors.rend()));
  return result;
}

std::vector<ContextFile> loadContextFiles(const std::filesystem::path& cwd,
                                          const std::filesystem::path& globalDir) {
  return loadContextFilesWithDiagnostics(cwd, globalDir).files;
}

}  // namespace brivel::agent
