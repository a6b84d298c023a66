#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

  /// True when an entry was modified within the last two seconds. File times come from a
  /// coarse clock, so a second change in the same tick would not move the stamp: such a stamp
  /// must not be trusted to show the next change.
  [[nodiscard]] bool hasRecentChange() const;

  bool operator==(const ResourceTreeStamp&) const = default;

 private:
  struct EntryStamp {
    int error = 0;  // errno of stat, 0 when the entry was there
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t size = 0;
    bool operator==(const EntryStamp&) const = default;
  };
  struct Entry {
    std::string path;
    EntryStamp link;    // the entry itself (lstat)
    EntryStamp target;  // what it leads to (stat)
    bool operator==(const Entry&) const = default;
  };

  void add(const std::string& path, int levelsBelow);

  std::vector<Entry> entries_;
};

}  // namespace brivel::agent
