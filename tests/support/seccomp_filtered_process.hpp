#pragma once

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <span>

namespace brivel::test_support {

/// How `body` ended when run in a forked process under the seccomp `filter`, so that the
/// filter stays in that process: 0 when it returned true, 1 false, 2 when the filter could not
/// be installed, 3 when it threw, -1 when the process did not end by exiting.
inline int exitUnderSeccompFilter(std::span<sock_filter> filter,
                                  const std::function<bool()>& body) {
  const pid_t tester = ::fork();
  if (tester < 0) return -1;
  if (tester == 0) {
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
      ::_exit(2);
    }
    try {
      ::_exit(body() ? 0 : 1);
    } catch (...) {
      ::_exit(3);
    }
  }
  int status = 0;
  if (::waitpid(tester, &status, 0) != tester || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace brivel::test_support
#endif
