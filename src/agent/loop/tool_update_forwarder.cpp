#include "agent/loop/tool_update_forwarder.hpp"

#include <algorithm>
#include <utility>

#include "agent/loop/tool_update_mailbox.hpp"

namespace brivel::agent {

ToolUpdateForwarder::~ToolUpdateForwarder() {
  std::list<Worker> workers;
  {
    std::scoped_lock lock(mutex_);
    isStopping_ = true;
    workers = std::move(workers_);
  }
  changed_.notify_all();
  // The jthreads join as `workers` goes out of scope, outside the lock.
}

void ToolUpdateForwarder::forward(std::shared_ptr<ToolUpdateMailbox> mailbox, Deliver deliver) {
  Job job{std::move(mailbox), std::move(deliver)};
  std::unique_lock lock(mutex_);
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

void ToolUpdateForwarder::serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return worker.job.has_value() || isStopping_; });
    if (!worker.job) return;
    auto job = std::move(*worker.job);
    worker.job.reset();
    lock.unlock();
    while (auto update = job.mailbox->take()) job.deliver(std::move(*update));
    // What the job holds goes before the thread counts as free again.
    job = Job{};
    lock.lock();
    worker.isBusy = false;
  }
}

}  // namespace brivel::agent
