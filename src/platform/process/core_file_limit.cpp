#include "platform/process/core_file_limit.hpp"

#include <sys/resource.h>

namespace brivel::platform {

// The soft limit alone: the process being marked undumpable instead would own its /proc files
// by root, which keeps a process that is not root from writing the id maps of a user namespace
// its children enter, and from being looked at by the user's own debuggers.
void keepMemoryOutOfCoreFiles() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CORE, &limit) != 0) return;
  limit.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &limit);
}

}  // namespace brivel::platform
