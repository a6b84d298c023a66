/*
 * Mounts a fresh /proc and makes the listed parts of it read-only.
 */
#include "agent/env/linux/own_proc_mount.hpp"

#include <sys/mount.h>

#include <array>
#include <cerrno>

namespace brivel::agent {
namespace {

// bubblewrap keeps the sandbox's own /proc's read-only the same way.
constexpr std::array<const char*, 4> kReadOnlyProcParts = {"/proc/sys", "/proc/sysrq-trigger",
                                                           "/proc/irq", "/proc/bus"};

}  // namespace

int mountOwnProc() noexcept {
  // Comes first, so the mounts below do not propagate to other namespaces.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  constexpr unsigned long kProcFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
  if (::mount("proc", "/proc", "proc", kProcFlags, nullptr) != 0) return errno;
  for (const char* part : kReadOnlyProcParts) {
    // Only a mount can be remounted read-only, so each part is first bound onto itself; parts this
    // kernel lacks are skipped.
    if (::mount(part, part, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (::mount(nullptr, part, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kProcFlags, nullptr) !=
        0) {
      return errno;
    }
  }
  return 0;
}

}  // namespace brivel::agent
