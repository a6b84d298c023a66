#include "agent/ai/provider_call_threads.hpp"

#include <algorithm>
#include <utility>

#include "platform/cancellation_observer.hpp"

namespace brivel::agent {

ProviderCallThreads::~ProviderCallThreads() {
  shutdown_.cancel();
  std::list<Worker> workers;
  {
    std::scoped_lock lock(mutex_);
    isShuttingDown_ = true;
    workers = std::move(workers_);
  }
  changed_.notify_all();
  // The jthreads join as `workers` goes out of scope, outside the lock; a call handed over
  // but not yet taken still runs, with its signal already fired.
}

void ProviderCallThreads::start(std::shared_ptr<platform::CancellationSignal> callSignal,
                                Body body) {
  std::list<Worker> ended;
  std::unique_lock lock(mutex_);
  // Their threads have returned or are returning without touching their worker again, so
  // these joins (as `ended` goes, after the lock) are immediate.
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->hasEnded) ended.splice(ended.end(), workers_, it);
    it = next;
  }
  Call call{std::move(callSignal), std::move(body)};
  const auto idle = std::find_if(workers_.begin(), workers_.end(),
                                 [](const Worker& worker) { return !worker.isBusy; });
  if (idle != workers_.end()) {
    idle->call = std::move(call);
    idle->isBusy = true;
    lock.unlock();
    changed_.notify_all();
    return;
  }
  auto& worker = workers_.emplace_back();
  worker.call = std::move(call);
  worker.isBusy = true;
  try {
    worker.thread = std::jthread([this, &worker] { serve(worker); });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

void ProviderCallThreads::serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return worker.call.has_value() || isShuttingDown_; });
    if (!worker.call) break;
    auto call = std::move(*worker.call);
    worker.call.reset();
    lock.unlock();
    run(call);
    // What the call holds goes before the thread counts as free again.
    call = Call{};
    lock.lock();
    worker.isBusy = false;
    const auto idleCount = std::count_if(workers_.begin(), workers_.end(),
                                         [](const Worker& each) { return !each.isBusy; });
    if (isShuttingDown_ || static_cast<std::size_t>(idleCount) > kMaxIdleThreads) break;
  }
  // An ended worker is never handed a call; start() joins it.
  worker.isBusy = true;
  worker.hasEnded = true;
}

void ProviderCallThreads::run(Call& call) {
  // Asking the call's signal also consults its own probe, as a direct wait on it would.
  const auto& callSignal = call.callSignal;
  platform::CancellationSignal signal([&callSignal] { return callSignal->isCancelled(); });
  const platform::CancellationObserver onCall(*callSignal, [&signal] { signal.cancel(); });
  const platform::CancellationObserver onShutdown(shutdown_, [&signal] { signal.cancel(); });
  call.body(signal);
}

}  // namespace brivel::agent
