#include "agent/env/linux/capability_drop.hpp"

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace brivel::agent {
namespace {

// Beyond any capability a kernel has defined yet: the loop ends at the first one it does not
// know, which is the one after /proc/sys/kernel/cap_last_cap without reading that file here.
constexpr unsigned long kCapabilityNumbersTried = 64;

}  // namespace

int dropEveryCapability() noexcept {
  // First, while CAP_SETPCAP may still be held: without it the bits cannot be set, and a
  // process without it has no root capabilities an exec could restore anyway (its uid is not 0
  // in a namespace where it holds them, or it holds none to lose).
  const int bits = ::prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
  if (bits < 0) return errno;
  const auto noRootEver =
      static_cast<unsigned long>(bits) | SECBIT_NOROOT | SECBIT_NOROOT_LOCKED;
  if (::prctl(PR_SET_SECUREBITS, noRootEver, 0, 0, 0) != 0 && errno != EPERM) return errno;
  for (unsigned long capability = 0; capability < kCapabilityNumbersTried; ++capability) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0) continue;
    if (errno == EINVAL) break;
    // Without CAP_SETPCAP the bounding set stays; the capset below still empties the sets an
    // exec draws from, and no-new-privileges (set before the filter) keeps a set-user-id
    // program from adding to them.
    if (errno == EPERM) break;
    return errno;
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return errno;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  return ::syscall(SYS_capset, &header, data.data()) == 0 ? 0 : errno;
}

}  // namespace brivel::agent
