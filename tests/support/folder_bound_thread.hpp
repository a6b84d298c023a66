#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace brivel::test_support {

/// Runs `body` on a thread of its own whose current folder is `folder` and whose file access
/// the folders' modes bind, as they bind an ordinary user's: a test can then take the search
/// permission away from its folders even where the tests run as root (as CI does), and without
/// moving the current folder of the rest of the process. The folder and its modes are the
/// test's to set (it may close the folder from `body`, after the thread has entered it).
/// Rethrows what `body` throws; the process's other threads keep their folder and capabilities.
inline void runInFolderWhereModesBind(const std::filesystem::path& folder,
                                      const std::function<void()>& body) {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      // Credentials and the current folder are the thread's own once it has its own
      // file-system state, so nothing done here reaches another thread.
      if (::unshare(CLONE_FS) != 0) {
        throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
      }
      if (::chdir(folder.c_str()) != 0) {
        throw std::runtime_error(std::string("chdir: ") + std::strerror(errno));
      }
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
      if (::syscall(SYS_capget, &header, data.data()) != 0) {
        throw std::runtime_error(std::string("capget: ") + std::strerror(errno));
      }
      // Only what passes over a mode: the thread still owns what root owns.
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[0].effective &= ~(1U << capability);
      }
      if (::syscall(SYS_capset, &header, data.data()) != 0) {
        throw std::runtime_error(std::string("capset: ") + std::strerror(errno));
      }
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace brivel::test_support
