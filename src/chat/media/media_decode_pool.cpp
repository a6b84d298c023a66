#include "chat/media/media_decode_pool.hpp"

#include <algorithm>
#include <utility>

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
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); }) || stop.stop_requested()) {
        return;
      }
      job = std::move(queue_.front().job);
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace brivel::chat
