#include "agent/resources/resource_loader.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/git_root_lookup.hpp"
#include "agent/resources/resource_files.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

using LoaderDiagnostics = std::vector<ResourceDiagnostic>;

ResourceDiagnostic loaderError(std::string_view source, std::string path, std::string message) {
  return {ResourceDiagnosticSeverity::error, std::string(source), std::move(path),
          std::move(message)};
}

// Reads a file that may steer the model: its text, or a diagnostic saying why it is unusable.
std::optional<std::string> readPromptFile(const std::string& path, const ResourceLinkScope& scope,
                                          std::string_view source, std::string_view readFailure,
                                          std::string_view invalidUtf8,
                                          LoaderDiagnostics& diagnostics) {
  auto read = readResourceFile(path, scope);
  if (read.ignored) {
    diagnostics.push_back(
        {ResourceDiagnosticSeverity::warning, std::string(source), path, std::move(*read.ignored)});
    return std::nullopt;
  }
  if (!read.bytes) {
    diagnostics.push_back(loaderError(source, path, std::string(readFailure) + read.error));
    return std::nullopt;
  }
  if (!platform::isValidUtf8(*read.bytes)) {
    diagnostics.push_back(loaderError(source, path, std::string(invalidUtf8)));
    return std::nullopt;
  }
  return std::move(read.bytes);
}

// `scope` searched from `anchor`.
ResourceLinkScope anchoredAt(ResourceLinkScope scope, std::filesystem::path anchor) {
  scope.anchor = std::move(anchor);
  return scope;
}

std::optional<std::string> resolveTextOrFile(const std::string& option,
                                             const ResourceLinkScope& scope,
                                             LoaderDiagnostics& diagnostics) {
  if (!resourcePathExists(option)) return option;
  // Only the named file itself counts as a link: the option says where it is.
  return readPromptFile(
      option, anchoredAt(scope, option), "systemPrompt",
      "Failed to read system prompt file: ", "System prompt file is not valid UTF-8", diagnostics);
}

std::optional<std::string> discoverFile(const std::filesystem::path& cwd,
                                        const std::filesystem::path& globalDir,
                                        std::string_view filename, const ResourceLinkScope& scope,
                                        LoaderDiagnostics& diagnostics) {
  for (const auto& [anchor, directory] :
       {std::pair{cwd, Paths::cwdConfigDir(cwd)}, std::pair{globalDir, globalDir}}) {
    const auto candidate = (directory / filename).string();
    if (!resourcePathExists(candidate)) continue;
    if (auto text = readPromptFile(
            candidate, anchoredAt(scope, anchor), filename,
            "Failed to read resource file: ", "Resource file is not valid UTF-8", diagnostics)) {
      return text;
    }
  }
  return std::nullopt;
}

std::optional<ContextFile> findContextFile(const std::string& directory,
                                           const ResourceLinkScope& scope,
                                           LoaderDiagnostics& diagnostics) {
  if (!resourcePathExists(directory)) return std::nullopt;
  auto listing = listResourceDirectory(directory);
  if (!listing.value) {
    diagnostics.push_back(
        loaderError("context", directory, "Failed to list context directory: " + listing.error));
    return std::nullopt;
  }
  const auto match =
      std::find_if(listing.value->begin(), listing.value->end(), [](const auto& name) {
        return std::any_of(Paths::contextFilenames.begin(), Paths::contextFilenames.end(),
                           [&name](std::string_view wanted) {
                             return platform::equalsIgnoringAsciiCase(name, wanted);
                           });
      });
  if (match == listing.value->end()) return std::nullopt;
  const std::string path = (std::filesystem::path(directory) / *match).string();
  auto text = readPromptFile(path, anchoredAt(scope, directory), "context",
                             "Failed to read context file: ", "Context file is not valid UTF-8",
                             diagnostics);
  if (!text) return std::nullopt;
  return ContextFile{path, std::move(*text)};
}

std::vector<ContextFile> loadContextFiles(const std::filesystem::path& cwd,
                                          const std::filesystem::path& globalDir,
                                          const ResourceLinkScope& scope,
                                          LoaderDiagnostics& diagnostics) {
  std::set<std::string> taken;
  std::vector<ContextFile> files;
  if (auto global = findContextFile(globalDir.string(), scope, diagnostics)) {
    taken.insert(global->path);
    files.push_back(std::move(*global));
  }
  std::vector<ContextFile> ancestors;
  for (auto level = std::filesystem::absolute(cwd).lexically_normal();;) {
    if (level.has_relative_path() && level.filename().empty()) level = level.parent_path();
    if (auto file = findContextFile(level.string(), scope, diagnostics)) {
      if (taken.insert(file->path).second) ancestors.push_back(std::move(*file));
    }
    if (level == level.root_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  files.insert(files.end(), std::make_move_iterator(ancestors.rbegin()),
               std::make_move_iterator(ancestors.rend()));
  return files;
}

}  // namespace

ResourceLoader::ResourceLoader(const ResourceLoaderOptions& options)
    : cwd_(std::filesystem::absolute(options.cwd.value_or(std::filesystem::current_path()))
               .lexically_normal()),
      globalDir_(options.globalDir.value_or(Paths::globalDir())),
      systemPromptSource_(options.systemPrompt) {
  reload();
}

void ResourceLoader::reload() {
  const ResourceLinkScope scope{cwd_,
                                {lookUpGitRoot(cwd_.string()).root, globalDir_},
                                secretResourceLocations(globalDir_),
                                globalDir_};
  ResourceSnapshot snapshot;
  snapshot.systemPrompt = systemPromptSource_
                              ? resolveTextOrFile(*systemPromptSource_, scope, snapshot.diagnostics)
                              : discoverFile(cwd_, globalDir_, Paths::systemPromptFilename, scope,
                                             snapshot.diagnostics);
  if (auto append = discoverFile(cwd_, globalDir_, Paths::appendSystemPromptFilename, scope,
                                 snapshot.diagnostics)) {
    snapshot.appendSystemPrompt.push_back(std::move(*append));
  }
  snapshot.contextFiles = loadContextFiles(cwd_, globalDir_, scope, snapshot.diagnostics);
  snapshot_ = std::move(snapshot);
}

ResourceSnapshot loadResources(const ResourceLoaderOptions& options) {
  return ResourceLoader(options).current();
}

}  // namespace brivel::agent
