#include "platform/cancellation_signal.hpp"

#include <algorithm>

#include "platform/cancellation_error.hpp"

namespace brivel::platform {

CancellationSignal::CancellationSignal(Probe taskCancellationProbe)
    : taskCancellationProbe_(std::move(taskCancellationProbe)) {}

bool CancellationSignal::isCancelled() {
  if (taskCancellationProbe_ && taskCancellationProbe_()) cancel();
  std::scoped_lock lock(mutex_);
  return cancelled_;
}

void CancellationSignal::cancel() noexcept {
  {
    std::scoped_lock lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    deliveringThread_ = std::this_thread::get_id();
  }
  // The observers are taken one at a time rather than all at once, so that one removed while
  // delivery is under way is skipped instead of being called after its owner let go of it.
  for (;;) {
    Observer observer;
    {
      std::scoped_lock lock(mutex_);
      if (runningId_ != 0) {
        runningId_ = 0;
        observerFinished_.notify_all();
      }
      if (observers_.empty()) {
        deliveringThread_ = {};
        return;
      }
      runningId_ = observers_.front().first;
      observer = std::move(observers_.front().second);
      observers_.pop_front();
    }
    observer();
  }
}

void CancellationSignal::throwIfCancelled() {
  if (isCancelled()) throw CancellationError();
}

uint64_t CancellationSignal::onCancel(Observer observer) {
  return registerObserver(std::move(observer)).id;
}

CancellationSignal::Registration CancellationSignal::registerObserver(Observer observer) {
  {
    std::scoped_lock lock(mutex_);
    if (!cancelled_) {
      ++nextId_;
      observers_.emplace_back(nextId_, std::move(observer));
      return {.isStored = true, .id = nextId_};
    }
  }
  observer();
  return {};
}

void CancellationSignal::removeObserver(uint64_t id) {
  std::unique_lock lock(mutex_);
  const auto found = std::find_if(observers_.begin(), observers_.end(),
                                  [id](const auto& entry) { return entry.first == id; });
  if (found != observers_.end()) {
    // Destroyed outside the lock: the callable's captures may run arbitrary destructors.
    auto removed = std::move(found->second);
    observers_.erase(found);
    lock.unlock();
    return;
  }
  if (id == 0 || deliveringThread_ == std::this_thread::get_id()) return;
  observerFinished_.wait(lock, [&] { return runningId_ != id; });
}

}  // namespace brivel::platform
