#include "agent/resources/resource_loader.hpp"

#include <iterator>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/context_file_discovery.hpp"
#include "agent/resources/prompt_file_discovery.hpp"
#include "agent/resources/resource_files.hpp"

namespace brivel::agent {

namespace {

// The working directory from the root, "." and ".." resolved. Nothing can be named relative to
// a current folder that has been removed: the process's own, or a relative option, is then kept
// as it is, and the lookups in it find nothing, as nothing can be made there any more.
std::filesystem::path workingDirectory(const std::optional<std::filesystem::path>& given) {
  std::error_code error;
  if (!given) {
    auto current = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : current;
  }
  auto absolute = std::filesystem::absolute(*given, error);
  return (error ? *given : absolute).lexically_normal();
}

void appendDiagnostics(std::vector<ResourceDiagnostic>& to, std::vector<ResourceDiagnostic> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

ResourceLoader::ResourceLoader(const ResourceLoaderOptions& options)
    : cwd_(workingDirectory(options.cwd)),
      globalDir_(options.globalDir.value_or(Paths::globalDir())),
      systemPromptSource_(options.systemPrompt) {
  reload();
}

void ResourceLoader::reload() {
  const auto scope = workspaceLinkScope(cwd_, globalDir_);
  ResourceSnapshot snapshot;
  auto systemPrompt =
      systemPromptSource_
          ? resolveTextOrFileWithDiagnostics(*systemPromptSource_, globalDir_)
          : discoverFileWithDiagnostics(cwd_, globalDir_, Paths::systemPromptFilename, scope);
  snapshot.systemPrompt = std::move(systemPrompt.value);
  appendDiagnostics(snapshot.diagnostics, std::move(systemPrompt.diagnostics));
  auto append =
      discoverFileWithDiagnostics(cwd_, globalDir_, Paths::appendSystemPromptFilename, scope);
  if (append.value) snapshot.appendSystemPrompt.push_back(std::move(*append.value));
  appendDiagnostics(snapshot.diagnostics, std::move(append.diagnostics));
  auto context = loadContextFilesWithDiagnostics(cwd_, globalDir_, scope);
  snapshot.contextFiles = std::move(context.files);
  appendDiagnostics(snapshot.diagnostics, std::move(context.diagnostics));
  snapshot_ = std::move(snapshot);
}

ResourceSnapshot loadResources(const ResourceLoaderOptions& options) {
  return ResourceLoader(options).current();
}

}  // namespace brivel::agent
