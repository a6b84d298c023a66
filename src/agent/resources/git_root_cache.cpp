#include "agent/resources/git_root_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

namespace brivel::agent {

namespace {

std::int64_t nanosecondsOf(const timespec& time) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// File times come from a coarse clock: two writes within one tick can leave the same stamp.
// A file changed this recently is therefore not trusted to show the next change.
constexpr std::int64_t kRecentChangeNs = 2'000'000'000;

struct PathBufferDeleter {
  void operator()(char* buffer) const noexcept { std::free(buffer); }
};

std::string parentLevel(const std::string& level) {
  const auto slash = level.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : level.substr(0, slash);
}

}  // namespace

GitRootCache::GitRootCache(Lookup lookup) : lookup_(std::move(lookup)) {}

GitRootCache::EntryStamp GitRootCache::stampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return EntryStamp{errno};
  EntryStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.mode = static_cast<std::uint32_t>(status.st_mode);
  stamp.owner = static_cast<std::uint32_t>(status.st_uid);
  // A directory's times change whenever an entry in it does; only a file's contents count.
  if (S_ISREG(status.st_mode)) {
    stamp.modifiedNs = nanosecondsOf(status.st_mtim);
    stamp.changedNs = nanosecondsOf(status.st_ctim);
    stamp.size = static_cast<std::int64_t>(status.st_size);
  }
  return stamp;
}

std::optional<GitRootCache::Fingerprint> GitRootCache::fingerprintOf(const std::string& cwd) {
  const std::unique_ptr<char, PathBufferDeleter> physical(::realpath(cwd.c_str(), nullptr));
  if (!physical) return std::nullopt;
  Fingerprint fingerprint{physical.get(), {}};
  for (std::string level = fingerprint.physicalPath;;) {
    const auto gitEntry = (level == "/" ? std::string() : level) + "/.git";
    const auto stamp = stampOf(gitEntry);
    fingerprint.stamps.push_back(stamp);
    if (stamp.error == 0 && S_ISDIR(stamp.mode)) {
      fingerprint.stamps.push_back(stampOf(gitEntry + "/config"));
    }
    if (level == "/") break;
    level = parentLevel(level);
  }
  return fingerprint;
}

bool GitRootCache::hasRecentChange(const Fingerprint& fingerprint) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto recentFrom = nanosecondsOf(now) - kRecentChangeNs;
  for (const auto& stamp : fingerprint.stamps) {
    if (stamp.error == 0 && S_ISREG(stamp.mode) && stamp.modifiedNs >= recentFrom) return true;
  }
  return false;
}

std::string GitRootCache::resolve(const std::string& cwd) {
  // Taken before git runs: a change made while it runs then shows at the next call.
  auto fingerprint = fingerprintOf(cwd);
  if (fingerprint) {
    const std::scoped_lock lock(mutex_);
    const auto found = byCwd_.find(cwd);
    if (found != byCwd_.end() && found->second.fingerprint == *fingerprint) {
      return found->second.root;
    }
  }
  auto answer = lookup_(cwd);
  if (answer.isSettled && fingerprint && !hasRecentChange(*fingerprint)) {
    const std::scoped_lock lock(mutex_);
    byCwd_.insert_or_assign(cwd, Remembered{std::move(*fingerprint), answer.root});
  }
  return std::move(answer.root);
}

}  // namespace brivel::agent
