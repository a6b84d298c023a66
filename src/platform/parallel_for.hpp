#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace brivel::platform {

/// Calls `body(index)` once for every index below `count`, on at most `maxThreads` threads (the
/// calling one among them), and returns when every call has ended. Calls run in no set order,
/// so `body` may share only what it synchronises. The first exception a call throws is
/// rethrown once all have ended; the indices not yet started are then skipped. Where the system
/// has no thread to spare, fewer threads (at least the calling one) make every call.
template <class Body>
void parallelFor(std::size_t count, std::size_t maxThreads, const Body& body) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr firstError;
  std::mutex errorMutex;
  const auto work = [&] {
    for (auto index = next++; index < count && !failed; index = next++) {
      try {
        body(index);
      } catch (...) {
        std::scoped_lock lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
        failed = true;
      }
    }
  };
  const auto helpers = count == 0 ? 0 : std::min(count, std::max<std::size_t>(maxThreads, 1)) - 1;
  {
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    try {
      for (std::size_t thread = 0; thread < helpers; ++thread) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The threads made so far, with this one, take every index.
    }
    work();
  }
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace brivel::platform
