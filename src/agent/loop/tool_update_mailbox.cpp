#include "agent/loop/tool_update_mailbox.hpp"

#include <iterator>
#include <string>
#include <utility>

#include "platform/utf8_sequence.hpp"

namespace brivel::agent {

namespace {

std::size_t countedBytes(const AgentToolUpdate& update) {
  const auto* text = update.getIf<AgentToolUpdate::TextDelta>();
  const auto* status = update.getIf<AgentToolUpdate::Status>();
  return ToolUpdateMailbox::kUpdateOverheadBytes +
         (text ? text->text.size() : status ? status->text.size() : 0);
}

// Drops at least `count` bytes from the beginning of `text`, up to a character boundary; the
// bytes dropped, or none when that would leave nothing.
std::size_t dropBeginning(std::string& text, std::size_t count) {
  auto cut = count;
  while (cut < text.size() && platform::isUtf8ContinuationByte(text[cut])) ++cut;
  if (cut >= text.size()) return 0;
  text.erase(0, cut);
  return cut;
}

}  // namespace

void ToolUpdateMailbox::post(AgentToolUpdate update) {
  bool startsTaker = false;
  {
    std::scoped_lock lock(mutex_);
    if (isClosed_) return;
    // Output that follows waiting output joins it: a chatty command's lines reach a slow
    // listener as one piece, in order, instead of as a backlog it works through after a stop.
    const auto* text = update.getIf<AgentToolUpdate::TextDelta>();
    auto* waitingText =
        waiting_.empty() ? nullptr : waiting_.back().getIf<AgentToolUpdate::TextDelta>();
    if (text && waitingText) {
      waitingText->text += text->text;
      waitingBytes_ += text->text.size();
    } else {
      waitingBytes_ += countedBytes(update);
      ++waitingOfKind_[static_cast<std::size_t>(update.kind())];
      waiting_.push_back(std::move(update));
    }
    boundWaitingLocked();
    // A taker at work takes this update too; none sleeps waiting for one.
    startsTaker = takerStart_ && !isTakerActive_;
    if (startsTaker) {
      isTakerActive_ = true;
      ++takerStartsUnderWay_;
    }
  }
  if (startsTaker) runTakerStart();
}

void ToolUpdateMailbox::boundWaitingLocked() {
  while (waitingBytes_ > kMaxWaitingBytes) {
    const auto excess = waitingBytes_ - kMaxWaitingBytes;
    const auto oldest = oldestDroppableLocked();
    if (oldest == waiting_.end()) {
      // Only the current status and progress are left, with a status over the bound alone:
      // it loses its beginning.
      for (auto& update : waiting_) {
        if (auto* status = update.getIf<AgentToolUpdate::Status>()) {
          waitingBytes_ -= dropBeginning(status->text, excess);
        }
      }
      return;
    }
    // Output that holds more than the excess loses only its beginning, so a small update
    // arriving behind a large piece of output never takes all of it.
    if (auto* delta = oldest->getIf<AgentToolUpdate::TextDelta>()) {
      if (const auto dropped = dropBeginning(delta->text, excess)) {
        waitingBytes_ -= dropped;
        return;
      }
    }
    waitingBytes_ -= countedBytes(*oldest);
    --waitingOfKind_[static_cast<std::size_t>(oldest->kind())];
    waiting_.erase(oldest);
  }
}

std::deque<AgentToolUpdate>::iterator ToolUpdateMailbox::oldestDroppableLocked() {
  static_assert(static_cast<std::size_t>(AgentToolUpdate::Kind::progress) + 1 == kUpdateKinds);
  // At most one status and one progress report (the newest of each) come before it.
  std::array<std::size_t, kUpdateKinds> seen{};
  for (auto update = waiting_.begin(); update != waiting_.end(); ++update) {
    if (update->kind() == AgentToolUpdate::Kind::textDelta) return update;
    const auto kind = static_cast<std::size_t>(update->kind());
    if (++seen[kind] < waitingOfKind_[kind]) return update;
  }
  return waiting_.end();
}

void ToolUpdateMailbox::startTakerWhenUpdateWaits(TakerStart start) {
  {
    std::scoped_lock lock(mutex_);
    takerStart_ = std::move(start);
    if (waiting_.empty() || isClosed_ || isTakerActive_) return;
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

std::vector<AgentToolUpdate> ToolUpdateMailbox::take() {
  std::unique_lock lock(mutex_);
  if (std::exchange(isDelivering_, false)) changed_.notify_all();
  if (!waiting_.empty() && !isClosed_ && lastTakeAt_) {
    isTakerWaiting_ = true;
    changed_.wait_until(lock, *lastTakeAt_ + kMinTakeInterval, [this] { return isClosed_; });
    isTakerWaiting_ = false;
  }
  if (waiting_.empty() || isClosed_) {
    isTakerActive_ = false;
    return {};
  }
  lastTakeAt_ = std::chrono::steady_clock::now();
  isDelivering_ = true;
  return takeAllLocked();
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
    rest = takeAllLocked();
  }
  return rest;
}

std::vector<AgentToolUpdate> ToolUpdateMailbox::takeAllLocked() {
  std::vector<AgentToolUpdate> taken(std::make_move_iterator(waiting_.begin()),
                                     std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  waitingBytes_ = 0;
  waitingOfKind_ = {};
  return taken;
}

}  // namespace brivel::agent
