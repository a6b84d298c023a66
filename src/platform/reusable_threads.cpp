#include "platform/reusable_threads.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brivel::platform {

ReusableThreads::~ReusableThreads() {
  std::list<Worker> workers;
  {
    std::scoped_lock lock(mutex_);
    isStopping_ = true;
    workers = std::move(workers_);
  }
  changed_.notify_all();
  // The jthreads join as `workers` goes out of scope, outside the lock.
}

void ReusableThreads::run(Job job) {
  std::list<Worker> ended;
  std::unique_lock lock(mutex_);
  // Their threads have returned or are returning without touching their worker again, so
  // these joins (as `ended` goes, after the lock) are immediate.
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->hasEnded) ended.splice(ended.end(), workers_, it);
    it = next;
  }
  const auto idle = std::find_if(workers_.begin(), workers_.end(),
                                 [](const Worker& worker) { return !worker.isBusy; });
  if (idle != workers_.end()) {
    idle->job = std::move(job);
    idle->isBusy = true;
    lock.unlock();
    changed_.notify_all();
    return;
  }
  auto& worker = workers_.emplace_back();
  worker.job = std::move(job);
  worker.isBusy = true;
  try {
    worker.thread = std::jthread([this, &worker] { serve(worker); });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

void ReusableThreads::serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return worker.job.has_value() || isStopping_; });
    if (!worker.job) break;
    auto job = std::move(*worker.job);
    worker.job.reset();
    lock.unlock();
    job();
    // What the job holds goes before the thread counts as free again.
    job = nullptr;
    lock.lock();
    worker.isBusy = false;
    const auto idleCount = std::count_if(workers_.begin(), workers_.end(),
                                         [](const Worker& each) { return !each.isBusy; });
    if (isStopping_ || static_cast<std::size_t>(idleCount) > maxIdleThreads_) break;
  }
  // An ended worker is never handed a job; run() joins it.
  worker.isBusy = true;
  worker.hasEnded = true;
}

}  // namespace brivel::platform
