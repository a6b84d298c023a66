#include "chat/media/media_decode_pool.hpp"

#include <algorithm>
#include <utility>

#include "platform/freed_memory.hpp"

namespace brivel::chat {

MediaDecodePool::MediaDecodePool()
    : worker_([this](std::stop_token stop) { work(std::move(stop)); }) {}

// Waiting jobs are dropped first, so the worker only finishes the one it runs.
MediaDecodePool::~MediaDecodePool() {
  {
    std::scoped_lock lock(mutex_);
    queue_.clear();
  }
  worker_.request_stop();
  worker_.join();
}

MediaDecodePool::JobID MediaDecodePool::submit(Job job) {
  JobID id = 0;
  {
    std::scoped_lock lock(mutex_);
    id = nextID_++;
    queue_.push_back({id, std::move(job)});
  }
  wake_.notify_one();
  return id;
}

void MediaDecodePool::cancel(JobID id) {
  std::scoped_lock lock(mutex_);
  std::erase_if(queue_, [id](const Queued& queued) { return queued.id == id; });
}

void MediaDecodePool::work(std::stop_token stop) {
  bool hasDecoded = false;
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty() && std::exchange(hasDecoded, false)) {
        // A decode passes through a full-size image and the scaler's buffers, megabytes the
        // allocator would keep in this thread's arena until the next decode; ten open windows
        // held some 5 MB more at their peak for it. Each time the queue runs dry, not after a
        // longer idle: the walk (0.5 ms typically, a few at most) holds each arena's lock in
        // turn, and one walk after a long burst of decodes has far more to walk at once.
        lock.unlock();
        platform::returnFreedMemory();
        lock.lock();
      }
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); }) || stop.stop_requested()) {
        return;
      }
      job = std::move(queue_.front().job);
      queue_.pop_front();
    }
    job();
    hasDecoded = true;
  }
}

}  // namespace brivel::chat
