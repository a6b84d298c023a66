#include "app_runtime/sessions/reader_fence.hpp"

#include <utility>
#include <vector>

#include "platform/cancellation_signal.hpp"

namespace brivel::runtime {

void ReaderFence::add(Delivery delivery) {
  std::shared_ptr<platform::CancellationSignal> wake;
  bool isHeld = false;
  {
    std::scoped_lock lock(mutex_);
    if (!isClosed_) {
      waiting_.emplace_back(added_++, std::move(delivery));
      wake = std::exchange(wake_, nullptr);
      isHeld = true;
    }
  }
  if (!isHeld) {
    delivery();
    return;
  }
  // Outside the lock: firing the signal wakes the reader, which may pass at once.
  if (wake) wake->cancel();
}

ReaderFence::Mark ReaderFence::mark() {
  std::scoped_lock lock(mutex_);
  return added_;
}

void ReaderFence::pass(Mark mark) { deliverUpTo(mark); }

void ReaderFence::pass() {
  Mark all = 0;
  {
    std::scoped_lock lock(mutex_);
    all = added_;
  }
  deliverUpTo(all);
}

std::shared_ptr<platform::CancellationSignal> ReaderFence::wakeOnNews() {
  auto wake = std::make_shared<platform::CancellationSignal>();
  bool isNewsWaiting = false;
  {
    std::scoped_lock lock(mutex_);
    isNewsWaiting = !waiting_.empty();
    wake_ = isNewsWaiting ? nullptr : wake;
  }
  if (isNewsWaiting) wake->cancel();
  return wake;
}

void ReaderFence::close() {
  // Closed only once nothing waits, so that news added meanwhile still goes after what was
  // added before it.
  while (true) {
    std::deque<std::pair<Mark, Delivery>> due;
    {
      std::scoped_lock lock(mutex_);
      if (waiting_.empty()) {
        isClosed_ = true;
        wake_.reset();
        return;
      }
      due.swap(waiting_);
    }
    for (const auto& [added, delivery] : due) delivery();
  }
}

void ReaderFence::deliverUpTo(Mark mark) {
  std::vector<Delivery> due;
  {
    std::scoped_lock lock(mutex_);
    while (!waiting_.empty() && waiting_.front().first < mark) {
      due.push_back(std::move(waiting_.front().second));
      waiting_.pop_front();
    }
  }
  // Outside the lock: a delivery may add news of its own.
  for (const auto& delivery : due) delivery();
}

}  // namespace brivel::runtime
