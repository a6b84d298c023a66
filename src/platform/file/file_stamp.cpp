/*
 * Takes stamps of file-system entries and judges how fresh they are. The factories differ only in
 * how they name the entry and whether a final link is followed; each passes its result straight to
 * stampOf, which reads errno, so no other call may come between.
 */
#include "platform/file/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace brivel::platform {

namespace {

constexpr std::int64_t kRecentChangeNs = 2'000'000'000;

std::int64_t nanosecondsOf(const timespec& time) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// A failed call gives a stamp with the errno and zeros elsewhere, so two stamps of a missing entry
// compare equal and neither equals that of an entry that is there.
FileStamp stampOf(int result, const struct stat& status) {
  if (result != 0) return FileStamp{errno};
  return FileStamp{0,
                   static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint32_t>(status.st_mode),
                   static_cast<std::uint32_t>(status.st_uid),
                   nanosecondsOf(status.st_mtim),
                   nanosecondsOf(status.st_ctim),
                   static_cast<std::int64_t>(status.st_size)};
}

}  // namespace

FileStamp FileStamp::of(const std::string& path) {
  struct stat status {};
  const int result = ::stat(path.c_str(), &status);
  return stampOf(result, status);
}

FileStamp FileStamp::ofLink(const std::string& path) {
  struct stat status {};
  const int result = ::lstat(path.c_str(), &status);
  return stampOf(result, status);
}

FileStamp FileStamp::ofEntryAt(int directory, const char* name) {
  struct stat status {};
  const int result = ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW);
  return stampOf(result, status);
}

FileStamp FileStamp::ofFileAt(int directory, const char* path) {
  struct stat status {};
  const int result = ::fstatat(directory, path, &status, 0);
  return stampOf(result, status);
}

bool FileStamp::isRecentlyModified() const {
  if (error != 0) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A time ahead of the clock counts as recent too. Modified at 10.0 s, an entry is still recent
  // at 12.0 s but not at 12.1 s.
  return modifiedNs >= nanosecondsOf(now) - kRecentChangeNs;
}

}  // namespace brivel::platform
