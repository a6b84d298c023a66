#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace brivel::test_support {

namespace folder_bound_thread_detail {

inline void fail(const char* call) {
  throw std::runtime_error(std::string(call) + ": " + std::strerror(errno));
}

// Runs `body` on a thread of its own, in `folder` when one is given; false where the thread
// could not have a current folder of its own.
inline bool run(const std::optional<std::filesystem::path>& folder,
                const std::function<void()>& body) {
  std::exception_ptr failure;
  bool hasRun = false;
  std::thread([&] {
    try {
      // The current folder is the thread's own once it has its own file-system state, so
      // nothing done here reaches another thread. A container's filter may refuse that.
      if (folder) {
        if (::unshare(CLONE_FS) != 0) {
          if (errno == EPERM) return;
          fail("unshare");
        }
        if (::chdir(folder->c_str()) != 0) fail("chdir");
      }
      // Credentials are the thread's own in the kernel; only what passes over a mode is
      // dropped, so the thread still owns what root owns.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
      if (::syscall(SYS_capget, &header, data.data()) != 0) fail("capget");
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[0].effective &= ~(1U << capability);
      }
      if (::syscall(SYS_capset, &header, data.data()) != 0) fail("capset");
      hasRun = true;
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  return hasRun;
}

}  // namespace folder_bound_thread_detail

/// Runs `body` on a thread of its own whose file access the folders' modes bind, as they bind
/// an ordinary user's: a test can take the search permission away from its folders even where
/// the tests run as root (as CI does). The process's other threads keep their capabilities.
/// Rethrows what `body` throws.
inline void runWhereModesBind(const std::function<void()>& body) {
  folder_bound_thread_detail::run(std::nullopt, body);
}

/// The same with `folder` as the thread's current folder, without moving the current folder of
/// the rest of the process; the test may close the folder from `body`, once the thread is in
/// it. False, with nothing run, where the system gives no thread a current folder of its own.
[[nodiscard]] inline bool runInFolderWhereModesBind(const std::filesystem::path& folder,
                                                    const std::function<void()>& body) {
  return folder_bound_thread_detail::run(folder, body);
}

}  // namespace brivel::test_support
