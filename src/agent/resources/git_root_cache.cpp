/*
 * Answers which work tree a directory belongs to, reusing an earlier answer while a fingerprint of
 * the file system still matches. Each resolve call takes a fresh fingerprint first, compares it
 * with the stored one under the mutex, and on a difference runs the lookup unlocked and may store
 * the result. The mutex guards only the map.
 */
#include "agent/resources/git_root_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace brivel::agent {

namespace {

struct PathBufferDeleter {
  void operator()(char* buffer) const noexcept { std::free(buffer); }
};

// The loop in fingerprintOf ends at "/", so a level directly below it, such as "/a", must give "/"
// and not the empty string.
std::string parentLevel(const std::string& level) {
  const auto slash = level.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : level.substr(0, slash);
}

}  // namespace

GitRootCache::GitRootCache(Lookup lookup) : lookup_(std::move(lookup)) {}

platform::FileStamp GitRootCache::stampOf(const std::string& path) {
  auto stamp = platform::FileStamp::of(path);
  // A directory's times change whenever an entry in it does; only a file's contents count.
  if (stamp.error == 0 && !S_ISREG(stamp.mode)) {
    stamp.modifiedNs = 0;
    stamp.changedNs = 0;
    stamp.size = 0;
  }
  return stamp;
}

std::optional<GitRootCache::Fingerprint> GitRootCache::fingerprintOf(const std::string& cwd) {
  const std::unique_ptr<char, PathBufferDeleter> physical(::realpath(cwd.c_str(), nullptr));
  // Without a physical path there is nothing to compare, so resolve asks the lookup each time and
  // stores nothing.
  if (!physical) return std::nullopt;
  Fingerprint fingerprint{physical.get(), {}};
  for (std::string level = fingerprint.physicalPath;;) {
    const auto gitEntry = (level == "/" ? std::string() : level) + "/.git";
    const auto stamp = stampOf(gitEntry);
    // Stamps run from the directory up to "/", and equality compares them by position, so a ".git"
    // that moves to another level changes the fingerprint.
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
  return std::any_of(
      fingerprint.stamps.begin(), fingerprint.stamps.end(),
      [](const platform::FileStamp& stamp) {
        return S_ISREG(stamp.mode) && stamp.isRecentlyModified();
      });
}

std::string GitRootCache::resolve(const std::string& cwd) {
  // Taken before git runs: a change made while it runs then shows at the next call.
  auto fingerprint = fingerprintOf(cwd);
  if (fingerprint) {
    const std::scoped_lock lock(mutex_);
    const auto found = byCwd_.find(cwd);
    // The key is the path as given; a link in it that now leads elsewhere shows through the
    // physical path in the fingerprint.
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
