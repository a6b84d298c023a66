#include "agent/env/linux/landlock_ruleset.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>

#include "agent/env/linux/location_standing.hpp"
#include "agent/env/linux/outermost_targets.hpp"
#include "platform/process/child_process_error.hpp"

// The distribution's kernel headers predate the network rules and scopes, so the interface is
// spelled out here from the kernel's ABI rather than taken from <linux/landlock.h>.
namespace brivel::agent {
namespace {

using platform::ChildProcessError;
using platform::FileDescriptor;

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif

constexpr uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kFsWriteFile = 1ULL << 1;
constexpr uint64_t kFsReadFile = 1ULL << 2;
constexpr uint64_t kFsReadDir = 1ULL << 3;
constexpr uint64_t kFsRemoveDir = 1ULL << 4;
constexpr uint64_t kFsRemoveFile = 1ULL << 5;
constexpr uint64_t kFsMakeChar = 1ULL << 6;
constexpr uint64_t kFsMakeDir = 1ULL << 7;
constexpr uint64_t kFsMakeReg = 1ULL << 8;
constexpr uint64_t kFsMakeSock = 1ULL << 9;
constexpr uint64_t kFsMakeFifo = 1ULL << 10;
constexpr uint64_t kFsMakeBlock = 1ULL << 11;
constexpr uint64_t kFsMakeSym = 1ULL << 12;
constexpr uint64_t kFsRefer = 1ULL << 13;                 // ABI 2
constexpr uint64_t kFsTruncate = 1ULL << 14;              // ABI 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;              // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;               // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;            // ABI 4
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

constexpr int kFirstAbiWithNetwork = 4;
constexpr int kFirstAbiWithScopes = 6;

struct LandlockRulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;
  uint64_t scoped;
};

struct __attribute__((packed)) LandlockPathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};

constexpr uint64_t kReadAccess = kFsReadFile | kFsReadDir;

uint64_t handledFileAccess(int abi) {
  uint64_t access = kFsWriteFile | kReadAccess | kFsRemoveDir | kFsRemoveFile | kFsMakeChar |
                    kFsMakeDir | kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeBlock |
                    kFsMakeSym;
  if (abi >= 2) access |= kFsRefer;
  if (abi >= 3) access |= kFsTruncate;
  if (abi >= 5) access |= kFsIoctlDev;
  return access;
}

// The rights a rule may grant on something that is not a directory.
uint64_t nonDirectoryAccess(uint64_t access) {
  return access & (kFsWriteFile | kFsReadFile | kFsTruncate | kFsIoctlDev);
}

enum class Target { directory, nonDirectory, either };

using ItemStamp = LandlockRuleset::ItemStamp;

bool isSameItem(const ItemStamp& stamp, const struct stat& info) {
  return stamp.device == info.st_dev && stamp.inode == info.st_ino &&
         (!stamp.isListed || (stamp.changed.tv_sec == info.st_ctim.tv_sec &&
                              stamp.changed.tv_nsec == info.st_ctim.tv_nsec));
}

ItemStamp stampOf(const std::string& path, const struct stat* info, bool isListed) {
  ItemStamp stamp{path, isListed, info != nullptr, 0, 0, {}};
  if (info != nullptr) {
    stamp.device = info->st_dev;
    stamp.inode = info->st_ino;
    stamp.changed = info->st_ctim;
  }
  return stamp;
}

// Returns whether a rule was added; paths that are not there, or not of `target`'s kind, are
// skipped. Symbolic links are never followed: a link would grant its target. When `stamps` is
// given, what the path named is recorded there.
bool addPathRule(int ruleset, int parent, const std::string& path, uint64_t access,
                 Target target, std::vector<ItemStamp>* stamps = nullptr) {
  FileDescriptor item(::openat(parent, path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!item.isOpen()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP) {
      if (stamps != nullptr) stamps->push_back(stampOf(path, nullptr, false));
      return false;
    }
    throw ChildProcessError::confinementFailed("opening " + path, errno);
  }
  struct stat info {};
  if (::fstat(item.get(), &info) != 0) {
    throw ChildProcessError::confinementFailed("inspecting " + path, errno);
  }
  if (stamps != nullptr) stamps->push_back(stampOf(path, &info, false));
  if (S_ISLNK(info.st_mode)) return false;
  const bool isDirectory = S_ISDIR(info.st_mode);
  if ((target == Target::directory && !isDirectory) ||
      (target == Target::nonDirectory && isDirectory)) {
    return false;
  }
  LandlockPathBeneathAttr rule{isDirectory ? access : nonDirectoryAccess(access), item.get()};
  if (::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0) {
    throw ChildProcessError::confinementFailed("adding a rule for " + path, errno);
  }
  return true;
}

// Landlock only grants, so hiding a path means granting reading on everything beside it:
// every entry of each directory on the way down to a hidden path, except the hidden path
// and the directories on the way to another one. Listing stays allowed everywhere. Each
// listed directory is stamped before it is read, so an entry added meanwhile shows as a
// change.
void grantReadingAround(int ruleset, const std::vector<std::string>& hiddenTargets,
                        std::vector<ItemStamp>& stamps) {
  namespace fs = std::filesystem;
  const std::set<std::string> hidden(hiddenTargets.begin(), hiddenTargets.end());
  std::set<std::string> onTheWay;
  for (const auto& target : hiddenTargets) {
    const fs::path canonical(target);
    for (auto parent = canonical.parent_path(); !parent.empty(); parent = parent.parent_path()) {
      onTheWay.insert(parent.string());
      if (parent == parent.root_path()) break;
    }
  }
  addPathRule(ruleset, AT_FDCWD, "/", hidden.empty() ? kReadAccess : kFsReadDir,
              Target::directory, &stamps);
  struct ListingCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
  };
  for (const auto& directory : onTheWay) {
    std::unique_ptr<DIR, ListingCloser> listing(::opendir(directory.c_str()));
    if (!listing) {
      stamps.push_back(stampOf(directory, nullptr, true));
      continue;
    }
    const int parent = ::dirfd(listing.get());
    struct stat info {};
    if (::fstat(parent, &info) != 0) {
      throw ChildProcessError::confinementFailed("inspecting " + directory, errno);
    }
    stamps.push_back(stampOf(directory, &info, true));
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const auto path = (fs::path(directory) / name).string();
      if (hidden.contains(path) || onTheWay.contains(path)) continue;
      addPathRule(ruleset, parent, name, kReadAccess, Target::either);
    }
  }
}

// Where each hidden path leads now, or, where it is missing, the first missing name on the way
// to it: that name gets no rule, so whatever another program makes there while a command
// runs stays unreadable to the command, as the folder holding it is granted entry by entry.
// Each once, in order, without those beneath another.
std::vector<std::string> hiddenTargetsOf(const std::vector<std::string>& paths) {
  std::set<std::string> targets;
  for (const auto& path : paths) {
    auto standing = LocationStanding::of(path);
    if (standing.realPath) {
      targets.insert(std::move(*standing.realPath));
    } else if (standing.firstMissing) {
      targets.insert(std::move(*standing.firstMissing));
    }
  }
  return outermostOf(targets);
}

}  // namespace

int LandlockRuleset::abiVersion() noexcept {
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

bool LandlockRuleset::isAvailable() noexcept { return abiVersion() >= kFirstAbiWithNetwork; }

LandlockRuleset::LandlockRuleset(const Rules& rules)
    : rules_(rules), hiddenTargets_(hiddenTargetsOf(rules.hiddenPaths)) {
  const int abi = abiVersion();
  const bool isReadingOnly = rules.handles == Handles::readingOnly;
  if (isReadingOnly ? abi < 1 : abi < kFirstAbiWithNetwork) {
    throw ChildProcessError::confinementFailed(
        isReadingOnly ? "Landlock" : "Landlock with network rules", ENOSYS);
  }
  const uint64_t handled = isReadingOnly ? kReadAccess : handledFileAccess(abi);
  LandlockRulesetAttr attributes{handled, isReadingOnly ? 0 : kNetBindTcp | kNetConnectTcp,
                                 !isReadingOnly && abi >= kFirstAbiWithScopes
                                     ? kScopeAbstractUnixSocket | kScopeSignal
                                     : 0};
  // A kernel takes a shorter attribute than it knows, never a longer one with fields it
  // does not: the size names what this kernel understands.
  const std::size_t size = isReadingOnly ? offsetof(LandlockRulesetAttr, handledAccessNet)
                           : abi >= kFirstAbiWithScopes ? sizeof attributes
                                                        : offsetof(LandlockRulesetAttr, scoped);
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
  if (ruleset < 0) throw ChildProcessError::confinementFailed("creating the ruleset", errno);
  ruleset_.reset(static_cast<int>(ruleset));
  ::fcntl(ruleset_.get(), F_SETFD, FD_CLOEXEC);

  grantReadingAround(ruleset_.get(), hiddenTargets_, stamps_);
  for (const auto& directory : rules.writableDirectories) {
    addPathRule(ruleset_.get(), AT_FDCWD, directory, handled, Target::directory, &stamps_);
  }
  for (const auto& file : rules.writableFiles) {
    addPathRule(ruleset_.get(), AT_FDCWD, file, handled, Target::nonDirectory, &stamps_);
  }
}

bool LandlockRuleset::isCurrent(const Rules& rules) const {
  if (rules != rules_ || hiddenTargetsOf(rules.hiddenPaths) != hiddenTargets_) return false;
  return std::all_of(stamps_.begin(), stamps_.end(), [](const ItemStamp& stamp) {
    struct stat info {};
    const bool exists = ::lstat(stamp.path.c_str(), &info) == 0;
    return exists == stamp.exists && (!exists || isSameItem(stamp, info));
  });
}

int LandlockRuleset::restrictSelf() const noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset_.get(), 0) != 0) return errno;
  return 0;
}

int LandlockRuleset::grantReadingOwnProc() const noexcept {
  const int proc = ::open("/proc", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (proc < 0) return errno;
  LandlockPathBeneathAttr rule{kReadAccess, proc};
  const int error =
      ::syscall(SYS_landlock_add_rule, ruleset_.get(), kRulePathBeneath, &rule, 0) == 0 ? 0 : errno;
  ::close(proc);
  return error;
}

}  // namespace brivel::agent
