#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file/file_stamp.hpp"
#include "agent/resources/git_root_lookup.hpp"

namespace brivel::agent {

/// Remembers the work-tree top of each working directory it was asked about, so that a turn
/// starts git only when something git's answer rests on has changed. Owned by one resources
/// provider; any thread may call it.
///
/// An answer is kept together with the working directory's physical path and, for it and
/// every ancestor up to "/", the identity of its ".git" entry (absent, or which file or
/// directory), with the modification stamp of a ".git" file and of a ".git" directory's
/// "config" (where a worktree's location can be set). Creating, removing or replacing a
/// ".git" anywhere along that chain, or re-pointing a link on the way, makes the next call
/// ask git again. The rest of a ".git" directory is left out on purpose: git rewrites its
/// files on nearly every command, and none of them moves the top level. Answers git could not
/// give (not started, not found, timed out) are not kept, nor those given while a stamped file
/// was modified within the last two seconds (a second change in the same clock tick would
/// leave its stamp unchanged).
class GitRootCache {
 public:
  using Lookup = std::function<GitRootLookup(const std::string& cwd)>;

  /// `lookup` asks git; tests hand in their own.
  explicit GitRootCache(Lookup lookup = lookUpGitRoot);

  /// The top level as resolveGitRoot gives it. Git runs outside the lock, so two threads
  /// asking at once about a changed directory may both run it.
  [[nodiscard]] std::string resolve(const std::string& cwd);

 private:
  struct Fingerprint {
    std::string physicalPath;
    std::vector<platform::FileStamp> stamps;

    bool operator==(const Fingerprint&) const = default;
  };
  struct Remembered {
    Fingerprint fingerprint;
    std::string root;
  };

  [[nodiscard]] static platform::FileStamp stampOf(const std::string& path);
  [[nodiscard]] static std::optional<Fingerprint> fingerprintOf(const std::string& cwd);
  [[nodiscard]] static bool hasRecentChange(const Fingerprint& fingerprint);

  Lookup lookup_;
  std::mutex mutex_;
  std::map<std::string, Remembered> byCwd_;
};

}  // namespace brivel::agent
