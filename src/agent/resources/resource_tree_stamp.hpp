#pragma once

#include <string>
#include <vector>

#include "platform/file/file_stamp.hpp"

namespace brivel::agent {

/// What a set of resource folders looked like at one moment: for each folder named, and for
/// every entry in it and in its subfolders (two levels down, as deep as skills and templates
/// are looked for), the identity, owner, size and times of the entry and of what a link leads
/// to. Adding, removing, replacing, editing or re-owning any of them changes the stamp. A
/// plain value.
class ResourceTreeStamp {
 public:
  /// Stats `folders` (absent ones too) and what lies below them. Never fails: an entry that
  /// cannot be looked at is stamped with the error.
  [[nodiscard]] static ResourceTreeStamp of(const std::vector<std::string>& folders);

  /// True when an entry was modified within the last two seconds (see platform::FileStamp).
  [[nodiscard]] bool hasRecentChange() const;

  bool operator==(const ResourceTreeStamp&) const = default;

 private:
  struct Entry {
    std::string path;
    platform::FileStamp link;    // the entry itself (lstat)
    platform::FileStamp target;  // what it leads to (stat)
    bool operator==(const Entry&) const = default;
  };

  void add(const std::string& path, int levelsBelow);

  std::vector<Entry> entries_;
};

}  // namespace brivel::agent
