/*
 * Holds two settings documents and a merged copy of them, loaded from files or started empty. Each
 * change to either document must be followed by a new merge, because the merged view is stored and
 * not computed on request. Work that can fail on disk comes before the members are assigned.
 */
#include "agent/config/settings_manager.hpp"

#include "agent/config/paths.hpp"
#include "agent/config/settings_error.hpp"

namespace brivel::agent {

// `merged_` is built from the members, not from the moved-from parameters, so it has to stay
// declared after both documents.
SettingsManager::SettingsManager(SettingsFile globalFile, std::optional<SettingsFile> cwdFile,
                                 Settings globalSettings, Settings cwdSettings,
                                 bool persistEnabled)
    : globalFile_(std::move(globalFile)),
      cwdFile_(std::move(cwdFile)),
      globalSettings_(std::move(globalSettings)),
      cwdSettings_(std::move(cwdSettings)),
      merged_(globalSettings_.merging(cwdSettings_)),
      persistEnabled_(persistEnabled) {}

SettingsManager SettingsManager::load(const std::filesystem::path& globalDir,
                                      const std::optional<std::filesystem::path>& cwd) {
  SettingsFile globalFile(Paths::globalSettingsFile(globalDir));
  std::optional<SettingsFile> cwdFile;
  if (cwd) cwdFile.emplace(Paths::cwdSettingsFile(*cwd));
  auto globalSettings = globalFile.read();
  auto cwdSettings = cwdFile ? cwdFile->read() : Settings{};
  return {std::move(globalFile), std::move(cwdFile), std::move(globalSettings),
          std::move(cwdSettings), true};
}

SettingsManager SettingsManager::inMemory() {
  // The false flag makes update skip the write, so the empty path is never written to.
  return {SettingsFile(std::filesystem::path()), std::nullopt, Settings{}, Settings{}, false};
}

void SettingsManager::reload() {
  // Both reads go into locals because either may throw; the members are touched only after both
  // succeed.
  auto globalSettings = globalFile_.read();
  auto cwdSettings = cwdFile_ ? cwdFile_->read() : Settings{};
  globalSettings_ = std::move(globalSettings);
  cwdSettings_ = std::move(cwdSettings);
  merged_ = globalSettings_.merging(cwdSettings_);
}

void SettingsManager::update(SettingsScope scope, const std::function<void(Settings&)>& change) {
  // This also guards the dereference of `cwdFile_` below.
  if (scope == SettingsScope::cwd && !cwdFile_) throw SettingsError::missingCwdScope();
  auto& document = scope == SettingsScope::cwd ? cwdSettings_ : globalSettings_;
  // The change is made on a copy and kept only once it is on disk, so a failed write never
  // leaves memory holding settings the file does not.
  auto changed = document;
  // If `change` throws, only the copy is affected.
  change(changed);
  if (persistEnabled_) {
    const auto& file = scope == SettingsScope::cwd ? *cwdFile_ : globalFile_;
    file.write(changed);
  }
  document = std::move(changed);
  merged_ = globalSettings_.merging(cwdSettings_);
}

}  // namespace brivel::agent
