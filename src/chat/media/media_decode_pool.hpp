#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivel::chat {

/// Runs image decodes on one thread of its own, so that a large image never holds the render
/// engine's thread (where streaming text is laid out) for the hundreds of milliseconds it takes.
/// Jobs run one at a time in the order they were submitted, so their results come back in that
/// order too. Once its queue runs dry, the thread gives the system back what its decodes freed.
/// Owned by the display cache; every member may be called from any thread.
///
/// Destroying the pool drops the jobs that wait and joins the one that runs; a decode is
/// bounded by the decoder's pixel limit, so that takes well under a second.
class MediaDecodePool {
 public:
  using JobID = uint64_t;
  /// Runs on the pool's thread; hands its result on by itself (posting it to its owner).
  using Job = std::function<void()>;

  MediaDecodePool();
  ~MediaDecodePool();
  MediaDecodePool(const MediaDecodePool&) = delete;
  MediaDecodePool& operator=(const MediaDecodePool&) = delete;

  [[nodiscard]] JobID submit(Job job);
  /// Drops the job if it still waits; a job already running runs to its end.
  void cancel(JobID id);

 private:
  struct Queued {
    JobID id = 0;
    Job job;
  };

  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Queued> queue_;  // guarded by mutex_
  JobID nextID_ = 1;          // guarded by mutex_
  // Last: joined before the queue it reads goes.
  std::jthread worker_;
};

}  // namespace brivel::chat
