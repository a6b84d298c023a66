#pragma once

#include <cstdint>
#include <string>

namespace brivel::platform {

/// What one file-system entry looked like when last checked: enough to tell that it was
/// created, removed, replaced, edited or re-owned since. A plain value.
struct FileStamp {
  int error = 0;  // errno of stat, 0 when the entry was there
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::int64_t size = 0;

  /// The entry at `path`, following links.
  [[nodiscard]] static FileStamp of(const std::string& path);
  /// The entry at `path` itself, a link not followed.
  [[nodiscard]] static FileStamp ofLink(const std::string& path);
  /// The entry `name` of the open folder `directory` itself, a link not followed.
  [[nodiscard]] static FileStamp ofEntryAt(int directory, const char* name);
  /// The file at `path`, relative to the open folder `directory`, following links as a read
  /// of it would.
  [[nodiscard]] static FileStamp ofFileAt(int directory, const char* path);

  /// True when the entry was modified within the last two seconds. File times come from a
  /// coarse clock, so a second change in the same tick would leave the stamp unchanged: such
  /// a stamp must not be trusted to show the next change.
  [[nodiscard]] bool isRecentlyModified() const;

  bool operator==(const FileStamp&) const = default;
};

}  // namespace brivel::platform
