#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "agent/config/settings.hpp"
#include "agent/config/settings_file.hpp"
#include "agent/config/settings_scope.hpp"

namespace brivel::agent {

/// Keeps the global settings document, the current project's document and the merged view
/// in which the project's values win, and writes a changed scope back to its file. Made by
/// `load` (backed by files) or `inMemory` (no files, no writing). Not thread-safe: its owner
/// calls it from one thread at a time. Nothing watches the files; another writer's changes
/// are seen after `reload`.
class SettingsManager {
 public:
  /// Reads `<globalDir>/settings.json` and, when a project directory is given,
  /// `<cwd>/.brivel/settings.local.json`. A missing file reads as the empty document; no
  /// file or directory is created. Throws SettingsError (read, parse) and then makes no
  /// manager.
  [[nodiscard]] static SettingsManager load(const std::filesystem::path& globalDir,
                                            const std::optional<std::filesystem::path>& cwd);
  /// A manager with empty documents that never writes.
  [[nodiscard]] static SettingsManager inMemory();

  /// The global document merged with the project's.
  [[nodiscard]] const Settings& settings() const noexcept { return merged_; }

  /// Reads both files again. All or nothing: when either read fails the error is thrown and
  /// every document keeps its previous value.
  void reload();

  /// Applies `change` (called at once, at most once) to the scope's document and, unless the
  /// manager is in memory, writes that document to the scope's file even when nothing
  /// changed. All or nothing: when the write fails the error is thrown and the documents and
  /// the merged view stay as they were. Throws SettingsError::missingCwdScope, before
  /// calling `change`, for the `cwd` scope of a manager without a project.
  void update(SettingsScope scope, const std::function<void(Settings&)>& change);

 private:
  SettingsManager(SettingsFile globalFile, std::optional<SettingsFile> cwdFile,
                  Settings globalSettings, Settings cwdSettings, bool persistEnabled);

  SettingsFile globalFile_;
  std::optional<SettingsFile> cwdFile_;
  Settings globalSettings_;
  Settings cwdSettings_;
  Settings merged_;
  bool persistEnabled_;
};

}  // namespace brivel::agent
