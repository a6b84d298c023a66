#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// A session that a fork or an import is filling. It lives in a hidden folder beside its final
/// place, ".<name>.partial", where no listing looks, and takes its real name only once complete;
/// on failure it is removed, with a workspace folder made only for it. While it is filled, the
/// lock of ".<name>.partial.lock" beside it is held, so that a folder left by a process killed
/// midway can be told from one still being written and removed by `removeAbandoned`.
class StagedSession {
 public:
  /// Takes the lock, then makes the hidden folder (with any missing parent). Throws
  /// std::filesystem::filesystem_error when either fails.
  explicit StagedSession(std::filesystem::path finalDirectory);
  StagedSession(const StagedSession&) = delete;
  StagedSession& operator=(const StagedSession&) = delete;
  ~StagedSession();

  [[nodiscard]] const std::filesystem::path& directory() const noexcept {
    return stagingDirectory_;
  }

  /// Moves the filled folder to its final name.
  void commit();

  /// True for the name of a hidden folder being filled or of its lock file.
  [[nodiscard]] static bool isStagingName(std::string_view name);
  /// Removes from `folder` the hidden folders among `names` (names as isStagingName takes them)
  /// that no process is filling, and their lock files. Best effort and silent: what cannot be
  /// removed now is tried again by a later call.
  static void removeAbandoned(const std::filesystem::path& folder,
                              const std::vector<std::string>& names);
  /// The same for every such name in `folder`.
  static void removeAbandonedIn(const std::filesystem::path& folder);

 private:
  std::filesystem::path finalDirectory_;
  std::filesystem::path stagingDirectory_;
  std::filesystem::path lockFile_;
  std::optional<std::filesystem::path> createdParent_;
  platform::FileDescriptor lock_;
  bool isCommitted_ = false;
};

}  // namespace brivel::agent
