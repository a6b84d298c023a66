/*
 * Asks the kernel which Landlock ABI it has, builds a ruleset from the rights that version knows,
 * and later binds a process to it. Handling a right denies it everywhere, and each path rule then
 * grants it back for one directory or file. No network rule is added, so TCP bind and connect stay
 * denied altogether. The building steps throw on failure, while the applying step returns an
 * errno, since it runs where nothing may be thrown or allocated.
 */
#include "platform/process/landlock_ruleset.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/process/child_process_error.hpp"

// The distribution's kernel headers predate the network rules and scopes, so the interface is
// spelled out here from the kernel's ABI rather than taken from <linux/landlock.h>.
namespace brivel::platform {
namespace {

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif

constexpr uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kFsWriteFile = 1ULL << 1;
constexpr uint64_t kFsRemoveDir = 1ULL << 4;
constexpr uint64_t kFsRemoveFile = 1ULL << 5;
constexpr uint64_t kFsMakeChar = 1ULL << 6;
constexpr uint64_t kFsMakeDir = 1ULL << 7;
constexpr uint64_t kFsMakeReg = 1ULL << 8;
constexpr uint64_t kFsMakeSock = 1ULL << 9;
constexpr uint64_t kFsMakeFifo = 1ULL << 10;
constexpr uint64_t kFsMakeBlock = 1ULL << 11;
constexpr uint64_t kFsMakeSym = 1ULL << 12;
constexpr uint64_t kFsRefer = 1ULL << 13;      // ABI 2
constexpr uint64_t kFsTruncate = 1ULL << 14;   // ABI 3
constexpr uint64_t kNetBindTcp = 1ULL << 0;    // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1; // ABI 4
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6

constexpr int kFirstAbiWithNetwork = 4;
constexpr int kFirstAbiWithScopes = 6;

// The field order and widths are the kernel's. `scoped` comes last so that a size ending just
// before it, 16 of the 24 bytes, describes the attribute to a kernel without scopes.
struct LandlockRulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;
  uint64_t scoped;
};

// Packed because the kernel's layout is 12 bytes with no padding after the descriptor; natural
// alignment would make it 16.
struct __attribute__((packed)) LandlockPathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};

// The kernel refuses a ruleset that names a right it does not know, so later rights join only from
// their own ABI on: ABI 1 gives the ten basic rights, ABI 2 eleven, ABI 3 and above twelve.
uint64_t handledWriteAccess(int abi) {
  uint64_t access = kFsWriteFile | kFsRemoveDir | kFsRemoveFile | kFsMakeChar | kFsMakeDir |
                    kFsMakeReg | kFsMakeSock | kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
  if (abi >= 2) access |= kFsRefer;
  if (abi >= 3) access |= kFsTruncate;
  return access;
}

// The rights a rule may grant on something that is not a directory.
uint64_t fileWriteAccess(int abi) { return abi >= 3 ? (kFsWriteFile | kFsTruncate) : kFsWriteFile; }

void addPathRule(int ruleset, const std::string& path, uint64_t access, bool mustBeDirectory) {
  FileDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!target.isOpen()) {
    // A skipped path gets no rule, so writing there stays denied; an unreachable one is treated
    // like a missing one.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return;
    throw ChildProcessError::confinementFailed("opening " + path, errno);
  }
  struct stat info {};
  if (::fstat(target.get(), &info) != 0) {
    throw ChildProcessError::confinementFailed("inspecting " + path, errno);
  }
  // A path of the wrong kind is skipped too: the kernel refuses directory rights on a plain file,
  // and a file rule on a directory would open everything beneath it.
  if (mustBeDirectory != S_ISDIR(info.st_mode)) return;
  LandlockPathBeneathAttr rule{access, target.get()};
  if (::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0) {
    throw ChildProcessError::confinementFailed("allowing writes to " + path, errno);
  }
}

}  // namespace

// With the version flag, a null attribute and size 0, the call creates no ruleset and returns the
// version number.
int LandlockRuleset::abiVersion() noexcept {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

bool LandlockRuleset::isAvailable() noexcept { return abiVersion() >= kFirstAbiWithNetwork; }

LandlockRuleset::LandlockRuleset(const std::vector<std::string>& writableDirectories,
                                 const std::vector<std::string>& writableFiles) {
  const int abi = abiVersion();
  if (abi < kFirstAbiWithNetwork) {
    throw ChildProcessError::confinementFailed("Landlock with network rules", ENOSYS);
  }
  LandlockRulesetAttr attributes{handledWriteAccess(abi), kNetBindTcp | kNetConnectTcp,
                                 abi >= kFirstAbiWithScopes ? kScopeAbstractUnixSocket : 0};
  // A kernel takes a shorter attribute than it knows, never a longer one with fields it
  // does not: the size names what this kernel understands.
  const std::size_t size = abi >= kFirstAbiWithScopes ? sizeof attributes
                                                      : offsetof(LandlockRulesetAttr, scoped);
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
  if (ruleset < 0) throw ChildProcessError::confinementFailed("creating the ruleset", errno);
  ruleset_.reset(static_cast<int>(ruleset));
  ::fcntl(ruleset_.get(), F_SETFD, FD_CLOEXEC);

  for (const auto& directory : writableDirectories) {
    addPathRule(ruleset_.get(), directory, handledWriteAccess(abi), true);
  }
  for (const auto& file : writableFiles) {
    addPathRule(ruleset_.get(), file, fileWriteAccess(abi), false);
  }
}

// Neither step can be undone, and both carry over through exec to the program and its descendants.
int restrictSelfWithLandlock(int rulesetDescriptor) noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, rulesetDescriptor, 0) != 0) return errno;
  return 0;
}

}  // namespace brivel::platform
