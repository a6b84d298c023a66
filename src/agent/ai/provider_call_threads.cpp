#include "agent/ai/provider_call_threads.hpp"

#include <utility>

#include "platform/cancellation_observer.hpp"

namespace brivel::agent {

ProviderCallThreads::~ProviderCallThreads() {
  shutdown_.cancel();
  std::list<Call> calls;
  {
    std::scoped_lock lock(mutex_);
    calls = std::move(calls_);
  }
  // The jthreads join as `calls` goes out of scope, outside the lock.
}

void ProviderCallThreads::start(std::shared_ptr<platform::CancellationSignal> callSignal,
                                Body body) {
  joinFinished();
  auto isFinished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([this, callSignal = std::move(callSignal), body = std::move(body),
                       isFinished] {
    // Asking the call's signal also consults its own probe, as a direct wait on it would.
    platform::CancellationSignal signal([&callSignal] { return callSignal->isCancelled(); });
    {
      const platform::CancellationObserver onCall(*callSignal, [&signal] { signal.cancel(); });
      const platform::CancellationObserver onShutdown(shutdown_, [&signal] { signal.cancel(); });
      body(signal);
    }
    isFinished->store(true);
  });
  std::scoped_lock lock(mutex_);
  calls_.push_back(Call{std::move(isFinished), std::move(thread)});
}

std::size_t ProviderCallThreads::unjoinedCount() {
  std::scoped_lock lock(mutex_);
  return calls_.size();
}

void ProviderCallThreads::joinFinished() {
  std::list<Call> finished;
  {
    std::scoped_lock lock(mutex_);
    for (auto it = calls_.begin(); it != calls_.end();) {
      if (it->isFinished->load()) {
        auto next = std::next(it);
        finished.splice(finished.end(), calls_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Their bodies have returned, so these joins are immediate.
}

}  // namespace brivel::agent
