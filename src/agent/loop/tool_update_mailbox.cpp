#include "agent/loop/tool_update_mailbox.hpp"

#include <algorithm>
#include <utility>

#include "platform/utf8_sequence.hpp"

namespace brivel::agent {

void ToolUpdateMailbox::post(AgentToolUpdate update) {
  bool startsTaker = false;
  {
    std::scoped_lock lock(mutex_);
    if (isClosed_) return;
    const auto kind = update.kind();
    const bool isWaiting = std::find(order_.begin(), order_.end(), kind) != order_.end();
    switch (kind) {
      case AgentToolUpdate::Kind::textDelta: {
        const auto& text = update.getIf<AgentToolUpdate::TextDelta>()->text;
        if (text.empty()) return;
        waitingText_ += text;
        // Cut only when the text has doubled, so the cost per update stays constant.
        if (waitingText_.size() > 2 * kMaxWaitingTextBytes) {
          auto start = waitingText_.size() - kMaxWaitingTextBytes;
          while (start < waitingText_.size() &&
                 platform::isUtf8ContinuationByte(waitingText_[start])) {
            ++start;
          }
          waitingText_.erase(0, start);
        }
        break;
      }
      case AgentToolUpdate::Kind::status:
        waitingStatus_ = std::move(update);
        break;
      case AgentToolUpdate::Kind::progress:
        waitingProgress_ = std::move(update);
        break;
    }
    if (!isWaiting) order_.push_back(kind);
    // A taker at work takes this update too; none sleeps waiting for one.
    startsTaker = takerStart_ && !isTakerActive_;
    if (startsTaker) {
      isTakerActive_ = true;
      ++takerStartsUnderWay_;
    }
  }
  if (startsTaker) runTakerStart();
}

void ToolUpdateMailbox::startTakerWhenUpdateWaits(TakerStart start) {
  {
    std::scoped_lock lock(mutex_);
    takerStart_ = std::move(start);
    if (order_.empty() || isClosed_ || isTakerActive_) return;
    isTakerActive_ = true;
    ++takerStartsUnderWay_;
  }
  runTakerStart();
}

void ToolUpdateMailbox::runTakerStart() {
  // takerStart_ is read without the lock: it changes only at the close, which waits for this.
  try {
    takerStart_(shared_from_this());
  } catch (...) {
    // No thread to spare: isTakerActive_ stays set, so no further start is tried, and what
    // waits goes to the closer, as everything does once closed.
  }
  {
    std::scoped_lock lock(mutex_);
    --takerStartsUnderWay_;
  }
  changed_.notify_all();
}

std::optional<AgentToolUpdate> ToolUpdateMailbox::take() {
  std::unique_lock lock(mutex_);
  if (std::exchange(isDelivering_, false)) changed_.notify_all();
  if (!order_.empty() && !isClosed_ && lastTakeAt_) {
    isTakerWaiting_ = true;
    changed_.wait_until(lock, *lastTakeAt_ + kMinTakeInterval, [this] { return isClosed_; });
    isTakerWaiting_ = false;
  }
  if (order_.empty() || isClosed_) {
    isTakerActive_ = false;
    return std::nullopt;
  }
  lastTakeAt_ = std::chrono::steady_clock::now();
  isDelivering_ = true;
  return takeFirstLocked();
}

std::vector<AgentToolUpdate> ToolUpdateMailbox::closeAndTakeRest() {
  std::vector<AgentToolUpdate> rest;
  // Destroyed after the lock: it holds the forwarder's delivery, which is none of the lock's.
  TakerStart dropped;
  {
    std::unique_lock lock(mutex_);
    isClosed_ = true;
    if (isTakerWaiting_) changed_.notify_all();
    changed_.wait(lock, [this] { return !isDelivering_ && takerStartsUnderWay_ == 0; });
    dropped = std::exchange(takerStart_, nullptr);
    while (!order_.empty()) rest.push_back(takeFirstLocked());
  }
  return rest;
}

AgentToolUpdate ToolUpdateMailbox::takeFirstLocked() {
  const auto kind = order_.front();
  order_.erase(order_.begin());
  switch (kind) {
    case AgentToolUpdate::Kind::textDelta:
      return AgentToolUpdate::textDelta(std::exchange(waitingText_, {}));
    case AgentToolUpdate::Kind::status:
      return *std::exchange(waitingStatus_, std::nullopt);
    case AgentToolUpdate::Kind::progress:
      return *std::exchange(waitingProgress_, std::nullopt);
  }
  return AgentToolUpdate::textDelta({});
}

}  // namespace brivel::agent
