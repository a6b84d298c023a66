#include "agent/resources/resource_loader.hpp"

#include <iterator>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/context_file_discovery.hpp"
#include "agent/resources/prompt_file_discovery.hpp"
#include "agent/resources/resource_files.hpp"

namespace brivel::agent {

namespace {

void appendDiagnostics(std::vector<ResourceDiagnostic>& to, std::vector<ResourceDiagnostic> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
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
