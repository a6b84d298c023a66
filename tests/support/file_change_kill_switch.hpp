#pragma once

#if defined(__linux__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace brivel::test_support {

/// Kills its own process (SIGKILL) just before the process's `killAt`-th change to a file: a
/// write, a truncation, a rename, a removal or the creation of a file. The change is not made,
/// so a test can stop a child at each change of an operation in turn, without timing. Writes
/// to the descriptors it is told to pass (a pipe to the parent, standard error) are not
/// counted. Installed in a forked child only: it stays for the life of the process and covers
/// every thread, those running already included. A kernel filter hands each change to a
/// thread of its own, which counts it.
class FileChangeKillSwitch {
 public:
  FileChangeKillSwitch(int killAt, std::vector<int> passed)
      : killAt_(killAt), passed_(std::move(passed)) {}
  FileChangeKillSwitch(const FileChangeKillSwitch&) = delete;
  FileChangeKillSwitch& operator=(const FileChangeKillSwitch&) = delete;
  ~FileChangeKillSwitch() {
    if (counter_.joinable()) counter_.detach();  // it ends with the process
  }

  /// False when the kernel refuses the filter.
  [[nodiscard]] bool install() {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    auto filter = program();
    const sock_fprog fprog{static_cast<unsigned short>(filter.size()), filter.data()};
    const auto listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC |
                                        SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                                    &fprog);
    if (listener < 0) return false;
    // The counting thread is under the filter too: it makes none of the calls it filters.
    counter_ = std::thread([this, fd = static_cast<int>(listener)] { count(fd); });
    return true;
  }

  /// The changes made since install().
  [[nodiscard]] int made() const { return made_.load(); }

 private:
  static std::vector<sock_filter> program() {
    constexpr auto kNumber = offsetof(seccomp_data, nr);
    constexpr auto kArch = offsetof(seccomp_data, arch);
    constexpr auto kFlagsOfOpenat = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    const std::vector<uint32_t> changes = {
      SYS_write,
      SYS_pwrite64,
      SYS_writev,
      SYS_pwritev,
      SYS_pwritev2,
      SYS_ftruncate,
      SYS_truncate,
      SYS_renameat2,
      SYS_unlinkat,
#if defined(SYS_rename)
      SYS_rename,
      SYS_renameat,
      SYS_unlink,
      SYS_creat,
#endif
    };
    std::vector<sock_filter> filter;
    const auto add = [&](sock_filter instruction) { filter.push_back(instruction); };
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArch));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber));
    // Each change jumps to the notification at the end: past the rest of the list, the openat
    // test (three instructions) and the allowing return.
    for (std::size_t index = 0; index < changes.size(); ++index) {
      const auto toNotify = static_cast<uint8_t>(changes.size() - index - 1 + 4);
      add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, changes[index], toNotify, 0));
    }
    // openat creates a file only with O_CREAT (the flags' low word on a little-endian machine).
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsOfOpenat));
    add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    return filter;
  }

  bool isPassed(const seccomp_data& call) const {
    const bool isByDescriptor = call.nr == SYS_write || call.nr == SYS_pwrite64 ||
                                call.nr == SYS_writev || call.nr == SYS_pwritev ||
                                call.nr == SYS_pwritev2;
    if (!isByDescriptor) return false;
    for (const auto fd : passed_) {
      if (call.args[0] == static_cast<uint64_t>(fd)) return true;
    }
    return false;
  }

  void count(int listener) {
    while (true) {
      seccomp_notif request{};
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        if (errno == EINTR || errno == ENOENT) continue;
        return;
      }
      if (!isPassed(request.data)) {
        if (made_.load() + 1 >= killAt_) ::kill(::getpid(), SIGKILL);
        made_.fetch_add(1);
      }
      seccomp_notif_resp response{};
      response.id = request.id;
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      (void)::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }

#if defined(__x86_64__)
  static constexpr uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  static constexpr uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#endif

  const int killAt_;
  const std::vector<int> passed_;
  std::atomic<int> made_{0};
  std::thread counter_;
};

}  // namespace brivel::test_support
#endif
