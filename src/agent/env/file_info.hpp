#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivel::agent {

/// What an ExecutionEnv reports about one file-system item (the item itself: a final symbolic
/// link is not followed). At most one of the three kind flags is true; all are false for
/// sockets, pipes and devices. A plain value.
struct FileInfo {
  /// The path as the caller gave it; for a listing entry, the directory's path joined with
  /// the entry's name by exactly one "/".
  std::string path;
  /// The last component of `path` (a trailing "/" ignored; "/" for the root).
  std::string name;
  bool isDirectory = false;
  bool isFile = false;
  bool isSymlink = false;
  /// The size in bytes the file system reports for the item itself (a link's own size).
  int64_t size = 0;
  /// The last modification, in milliseconds since 1970-01-01 UTC; absent when unknown.
  std::optional<int64_t> modifiedAt;

  bool operator==(const FileInfo&) const = default;
};

}  // namespace brivel::agent
