#pragma once

#include <cstdint>
#include <optional>

namespace brivel::platform {

/// What an append to a shared file checks first: whether the file still has a name, and
/// where it ends now.
struct FileLinksAndSize {
  uint64_t linkCount = 0;
  uint64_t size = 0;

  /// Of the open file `descriptor`, asking nothing of its times: where the system stamps a
  /// change finely only once the file's times were read since the last one (Linux does for
  /// ext4, XFS and Btrfs), reading them before every append would make each append write a
  /// new time to the file system's journal. Empty when the system refuses, errno saying why.
  [[nodiscard]] static std::optional<FileLinksAndSize> of(int descriptor);
};

}  // namespace brivel::platform
