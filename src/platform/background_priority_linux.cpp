#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/background_priority.hpp"

namespace brivel::platform {

void lowerCurrentThreadPriority() noexcept {
  // A nice value is a thread's own on Linux, given to the threads it starts.
  constexpr int kNiceStep = 5;
  constexpr int kLowestNice = 19;
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, thread, std::min(current + kNiceStep, kLowestNice));
}

}  // namespace brivel::platform
