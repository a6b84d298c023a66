/*
 * Manages one per-user directory for temporary items: creating it, handing out new files and
 * directories inside it, and sweeping out old ones. Both creating methods go through ensure first,
 * so nothing is made until the directory's type, owner and mode have been checked. The object
 * holds only a path, so instances and processes coordinate through the disk: an flock on a mark
 * file shows that a subdirectory is in use, and a stamp file's modification time shows when the
 * last sweep ended.
 */
#include "agent/env/private_temp_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

// mkdir applies the umask to this mode, so ensure compares the resulting mode with it afterwards.
constexpr mode_t kPrivateMode = 0700;

std::string defaultPath() {
  const char* temporary = std::getenv("TMPDIR");
  std::string base = (temporary != nullptr && *temporary != '\0') ? temporary : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The user id keeps users who share a base apart: TMPDIR "/var/tmp/" and uid 1000 give
  // "/var/tmp/brivel-1000".
  return base + "/brivel-" + std::to_string(::getuid());
}

[[noreturn]] void fail(const std::string& path, std::string_view reason) {
  throw AgentError::storage(StorageFailure::writeFailed(path, std::string(reason)));
}

// True when `status` describes a directory (not a link to one) that only we can use.
bool isOurs(const struct stat& status) {
  // Relies on `status` coming from lstat, since stat would describe a link's target. The mode is
  // not looked at here; ensure corrects it separately.
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Whether the process that made `directory` still holds it (see holdInUse): a session can run
// for longer than the sweep's age, and another instance of the app sweeps the same folder.
bool isHeldInUse(const std::filesystem::path& directory) {
  const auto mark = directory / PrivateTempDirectory::kInUseName;
  const platform::FileDescriptor file(::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.isOpen()) return false;
  // Getting the lock proves that nobody holds it, and closing `file` on return gives it up again.
  // The probe opens the mark anew, so it also conflicts with a holder in this same process.
  return ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

PrivateTempDirectory::PrivateTempDirectory(std::string path)
    : path_(path.empty() ? defaultPath() : std::move(path)) {}

void PrivateTempDirectory::ensure() const {
  // Creating first and accepting EEXIST leaves no gap between a look and the creation; whatever
  // stands there is then judged by lstat.
  if (::mkdir(path_.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
    fail(path_, std::strerror(errno));
  }
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) fail(path_, std::strerror(errno));
  // A link or a directory of another user could have been planted before us: refuse it
  // rather than write command output where someone else can read or redirect it.
  if (!isOurs(status)) fail(path_, "not a private directory of the current user");
  if ((status.st_mode & 07777) != kPrivateMode && ::chmod(path_.c_str(), kPrivateMode) != 0) {
    fail(path_, std::strerror(errno));
  }
}

PrivateTempDirectory::CreatedFile PrivateTempDirectory::createFile(std::string_view prefix,
                                                                   std::string_view suffix) const {
  std::string uuid = platform::newUuidV4();
  for (auto& character : uuid) {
    if (character >= 'a' && character <= 'f') character = static_cast<char>(character - 'a' + 'A');
  }
  std::string path = path_ + "/";
  path += prefix;
  path += ".";
  path += uuid;
  path += suffix;
  // Checked before ensure, so a bad name leaves the disk untouched; the path is built earlier
  // because the error names it.
  if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) {
    fail(path, "the name may not contain \"/\"");
  }
  ensure();
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) fail(path, std::strerror(errno));
  return CreatedFile{std::move(path), platform::FileDescriptor(descriptor)};
}

std::string PrivateTempDirectory::createDirectory(std::string_view prefix) const {
  std::string templatePath = path_ + "/";
  templatePath += prefix;
  templatePath += ".XXXXXX";
  if (prefix.find('/') != std::string_view::npos) fail(templatePath, "mkdtemp failed");
  ensure();
  // mkdtemp writes the chosen name over the X's, so it gets a writable, null-terminated copy and
  // the template stays intact for the error.
  std::vector<char> buffer(templatePath.begin(), templatePath.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) fail(templatePath, "mkdtemp failed");
  return std::string(buffer.data());
}

platform::FileDescriptor PrivateTempDirectory::holdInUse() const {
  const auto mark = path_ + "/" + std::string(kInUseName);
  // The directory must already exist, as ensure is not called here. O_CLOEXEC matters: a program
  // started meanwhile would otherwise inherit the descriptor and prolong the lock.
  platform::FileDescriptor file(
      ::open(mark.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.isOpen() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    fail(mark, std::strerror(errno));
  }
  return file;
}

std::string PrivateTempDirectory::sweepStampPath() const {
  return path_ + "/" + std::string(kSweepStampName);
}

bool PrivateTempDirectory::isSweepDue(std::chrono::seconds interval) const noexcept {
  struct stat status {};
  // A directory not made yet holds nothing to sweep.
  if (::lstat(sweepStampPath().c_str(), &status) != 0) return ::lstat(path_.c_str(), &status) == 0;
  const auto swept = std::chrono::system_clock::from_time_t(status.st_mtime);
  const auto now = std::chrono::system_clock::now();
  // A stamp from the future (the clock was set back) proves nothing.
  return swept > now || now - swept >= interval;
}

void PrivateTempDirectory::removeItemsOlderThan(std::chrono::seconds age) const noexcept {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0 || !isOurs(status)) return;
  const auto cutoff = std::chrono::system_clock::now() - age;
  std::error_code error;
  std::filesystem::directory_iterator entries(path_, error);
  if (error) return;
  for (const auto& entry : entries) {
    struct stat itemStatus {};
    if (::lstat(entry.path().c_str(), &itemStatus) != 0) continue;
    const auto modified = std::chrono::system_clock::from_time_t(itemStatus.st_mtime);
    // With an age of 3600 s and the clock at 10000 s the cutoff is 6400 s: an item modified at
    // 6400 stays, one at 6399 goes.
    if (modified >= cutoff) continue;
    if (S_ISDIR(itemStatus.st_mode) && isHeldInUse(entry.path())) continue;
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
  }
  const platform::FileDescriptor stampFile(
      ::open(sweepStampPath().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Opening an existing stamp does not change its modification time, so it is set to now
  // explicitly.
  if (stampFile.isOpen()) ::futimens(stampFile.get(), nullptr);
}

}  // namespace brivel::agent
