#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// The directory, private to the current user, in which PosixExecutionEnv makes temporary
/// items and keeps full command output: mode 0700, owned by the user, never a symbolic link.
/// Other users on a shared machine can neither read what commands printed nor plant files
/// for us to open. Stateless apart from its path; any thread.
class PrivateTempDirectory {
 public:
  /// `path` empty: "brivel-<uid>" in TMPDIR (or /tmp when that is unset or empty).
  explicit PrivateTempDirectory(std::string path);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  /// Creates the directory when missing and checks that it is a real directory owned by the
  /// user, narrowing its mode to 0700 when it is wider. Throws AgentError (storage,
  /// writeFailed with the directory's path) when it cannot be made safe.
  void ensure() const;

  /// A file made by createFile, open for writing.
  struct CreatedFile {
    std::string path;
    platform::FileDescriptor descriptor;
  };

  /// Makes a new empty file "<prefix>.<UPPER-CASE UUID><suffix>" with mode 0600, refusing to
  /// open anything that already exists. Throws AgentError (storage, writeFailed with the
  /// file's path) when the directory or the file cannot be made, or when the prefix or suffix
  /// holds a "/" (which would leave the directory).
  [[nodiscard]] CreatedFile createFile(std::string_view prefix, std::string_view suffix) const;

  /// Makes a new directory "<prefix>.XXXXXX" (six random characters) with mode 0700. Throws
  /// AgentError (storage, writeFailed with the template as path) when it cannot.
  [[nodiscard]] std::string createDirectory(std::string_view prefix) const;

  /// The file in a directory of this one that tells, while locked, that the directory is in use
  /// (see holdInUse).
  static constexpr std::string_view kInUseName = ".in-use";

  /// Marks the directory in use for as long as the returned descriptor stays open (an flock
  /// on its kInUseName file, which ends with the process): removeItemsOlderThan in the
  /// directory around it, in any process, passes over it however old it is. Throws AgentError
  /// (storage, writeFailed with the file's path) when the mark cannot be made.
  [[nodiscard]] platform::FileDescriptor holdInUse() const;

  /// The file in the directory whose modification time tells when removeItemsOlderThan last
  /// went through it to the end.
  static constexpr std::string_view kSweepStampName = ".swept";

  /// Whether removeItemsOlderThan is due: the directory exists and it has not gone through it
  /// to the end (in any process) within the last `interval`. One or two stats.
  [[nodiscard]] bool isSweepDue(std::chrono::seconds interval) const noexcept;

  /// Removes the items in the directory last modified longer than `age` ago (directories with
  /// their contents), except directories held in use (see holdInUse), then marks the directory swept (see isSweepDue). Best effort and silent:
  /// a missing or foreign directory is left alone.
  void removeItemsOlderThan(std::chrono::seconds age) const noexcept;

 private:
  [[nodiscard]] std::string sweepStampPath() const;

  std::string path_;
};

}  // namespace brivel::agent
