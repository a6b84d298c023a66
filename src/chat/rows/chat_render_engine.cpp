#include "chat/rows/chat_render_engine.hpp"

#include <utility>

#include "chat/media/media_http_fetch.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/rows/chat_view_update.hpp"
#include "platform/clock.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::chat {

ChatRenderEngine::ChatRenderEngine(double width, double spacing, FrameSink sink,
                                   std::unique_ptr<RowMeasurer> measurer,
                                   ChatTimelineReducer reducer, ChatCalendar calendar,
                                   ChatMediaStore::Fetch fetch,
                                   std::shared_ptr<ChatRenderWorker> worker)
    : worker_(worker ? std::move(worker) : std::make_shared<ChatRenderWorker>()),
      queue_(std::make_shared<Queue>()),
      sink_(std::move(sink)),
      measurer_(std::move(measurer)),
      reducer_(std::move(reducer)),
      rowStore_(width, spacing, *measurer_, std::move(calendar)),
      mediaStore_(std::make_unique<ChatMediaStore>(
          fetch ? std::move(fetch)
                : makeMediaHttpFetch(std::make_shared<platform::CurlHttpClient>()),
          [this](ChatMediaUpdate update) { applyMediaUpdate(std::move(update)); })) {
  measurer_->stopOn(queue_->stop.get_token());
  measurer_->decodeMediaOffThread([this](MediaDecodeResult result) {
    enqueue([this, result = std::move(result)]() mutable { acceptDecodedMedia(std::move(result)); });
  });
}

ChatRenderEngine::ChatRenderEngine(double width, double spacing, FrameSink sink,
                                   std::shared_ptr<ChatRenderWorker> worker,
                                   std::shared_ptr<ChatMediaDisplayCache> displayCache,
                                   ChatTimelineReducer::FailureText failureText)
    : ChatRenderEngine(width, spacing, std::move(sink),
                       std::make_unique<ChatRowMeasurer>(
                           worker->textCache(), ChatMediaDisplayStore(std::move(displayCache))),
                       ChatTimelineReducer(platform::currentTimeMs, std::move(failureText)),
                       ChatCalendar::local(), {}, worker) {}

// Nothing of the engine runs once this returns; the threads of the measurer and the media store,
// joined as their owners go, can still queue jobs, which the stopped queue drops. The running
// operation (a first fill of a long transcript takes many seconds) is stopped, not waited out:
// a session switch and the app's quit destroy engines on the main thread.
ChatRenderEngine::~ChatRenderEngine() {
  std::deque<Job> dropped;
  std::unique_lock lock(queue_->mutex);
  queue_->isStopped = true;
  queue_->stop.request_stop();
  dropped.swap(queue_->jobs);
  queue_->idle.wait(lock, [this] { return !queue_->isRunning; });
}

void ChatRenderEngine::replaceAll(std::vector<agent::AgentEventEntry> entries, bool hasEarlier,
                                  std::optional<ChatScrollState> scrollState) {
  enqueue([this, entries = std::move(entries), hasEarlier, scrollState = std::move(scrollState)] {
    auto timeline = reducer_.replaceAll(entries, hasEarlier);
    rowStore_.resetPresentationState();
    // The rebuilt timeline shows downloaded parts as waiting again: they are fetched again.
    mediaStore_->forgetCompleted();
    submit(std::move(timeline), scrollState);
  });
}

void ChatRenderEngine::prependEarlier(std::vector<agent::AgentEventEntry> entries, bool hasEarlier,
                                      std::optional<ChatScrollState> scrollState) {
  enqueue([this, entries = std::move(entries), hasEarlier, scrollState = std::move(scrollState)] {
    submit(reducer_.prependEarlier(entries, hasEarlier), scrollState);
  });
}

void ChatRenderEngine::appendFromStart(std::vector<agent::AgentEventEntry> entries,
                                       bool hasLater, std::optional<ChatScrollState> scrollState) {
  enqueue([this, entries = std::move(entries), hasLater, scrollState = std::move(scrollState)] {
    if (auto timeline = reducer_.appendFromStart(entries, hasLater)) {
      submit(std::move(timeline), scrollState);
    }
  });
}

void ChatRenderEngine::applyDurable(agent::AgentEventEntry entry,
                                    std::optional<ChatScrollState> scrollState) {
  enqueue([this, entry = std::move(entry), scrollState = std::move(scrollState)] {
    if (auto timeline = reducer_.applyDurable(entry)) submit(std::move(timeline), scrollState);
  });
}

void ChatRenderEngine::applyDelta(agent::AgentEvent event,
                                  std::optional<ChatScrollState> scrollState) {
  enqueue(Delta{std::move(event), std::move(scrollState)});
}

void ChatRenderEngine::applyMediaUpdate(ChatMediaUpdate update) {
  enqueue([this, update = std::move(update)] {
    if (auto timeline = reducer_.applyMediaUpdate(update)) submit(std::move(timeline), std::nullopt);
  });
}

void ChatRenderEngine::setActiveMediaTargets(std::unordered_set<ChatMediaTarget> targets) {
  enqueue([this, targets = std::move(targets)]() mutable {
    // The rows that came near or left keep or release their decoded pixels; before the first
    // report every row kept them.
    const auto previous = std::exchange(activeMediaTargets_, std::move(targets));
    const bool isFirstReport = !hasMediaReport_;
    hasMediaReport_ = true;
    measurer_->holdMediaPixels(activeMediaTargets_);
    observedSealedMessages_.reset();
    makeFrame(rowStore_.remeasureMedia([&](const ChatMediaTarget& target) {
      return isFirstReport || previous.contains(target) != activeMediaTargets_.contains(target);
    }));
    observeActiveMedia();
  });
}

void ChatRenderEngine::retryMedia(ChatMediaTarget target) {
  enqueue([this, target = std::move(target)] {
    if (currentTimeline_) mediaStore_->retry(target, *currentTimeline_);
  });
}

void ChatRenderEngine::acceptDecodedMedia(MediaDecodeResult result) {
  const auto requesters = measurer_->acceptDecodedMedia(std::move(result));
  if (requesters.empty()) return;
  makeFrame(rowStore_.remeasureMedia(
      [&](const ChatMediaTarget& target) { return requesters.contains(target); }));
}

// The store only marks targets and queues downloads here; nothing waits for the network. The
// sealed messages it saw last with these targets had their downloads started then, and a
// change to any of them (a finished download too) makes a new list: a streaming step shows it
// the streaming message alone, so the step does not grow with the transcript.
void ChatRenderEngine::observeActiveMedia() {
  if (!currentTimeline_) return;
  const auto& sealed = currentTimeline_->sealedMessages;
  if (observedSealedMessages_ && observedSealedMessages_->isCopyOf(sealed)) {
    ChatTimeline streaming;
    streaming.streamingMessage = currentTimeline_->streamingMessage;
    mediaStore_->observe(streaming, activeMediaTargets_);
    return;
  }
  mediaStore_->observe(*currentTimeline_, activeMediaTargets_);
  observedSealedMessages_ = sealed;
}

void ChatRenderEngine::setViewportHeight(double height) {
  enqueue([this, height] { rowStore_.setViewportHeight(height); });
}

void ChatRenderEngine::setViewportPosition(double clipMinY) {
  enqueue([this, clipMinY] { makeFrame(rowStore_.setViewportPosition(clipMinY)); });
}

void ChatRenderEngine::setWidth(double width) {
  enqueue([this, width] { makeFrame(rowStore_.setWidth(width)); });
}

void ChatRenderEngine::setWidth(double width, std::unordered_set<ChatRowID> visibleIDs) {
  enqueue([this, width, visibleIDs = std::move(visibleIDs)] {
    makeFrame(rowStore_.setWidth(width, visibleIDs));
  });
}

void ChatRenderEngine::toggleToolExpansion(ChatActivityID id) {
  enqueue([this, id = std::move(id)] { makeFrame(rowStore_.toggleToolExpansion(id)); });
}

std::future<void> ChatRenderEngine::flush() {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  enqueue([this, done] { settle(done); });
  return future;
}

void ChatRenderEngine::settle(std::shared_ptr<std::promise<void>> done) {
  // Queued again behind the waiting step, which queues its successor before this runs again.
  if (isMeasuringEarlierQueued_) {
    enqueue([this, done = std::move(done)] { settle(done); });
    return;
  }
  done->set_value();
}

void ChatRenderEngine::measureEarlierLater() {
  if (isMeasuringEarlierQueued_ || !rowStore_.hasLayoutLeft()) return;
  isMeasuringEarlierQueued_ = true;
  enqueue([this] {
    isMeasuringEarlierQueued_ = false;
    makeFrame(rowStore_.measureEarlier());
    measureEarlierLater();
  });
}

void ChatRenderEngine::enqueue(Job job) {
  {
    std::scoped_lock lock(queue_->mutex);
    if (queue_->isStopped) return;
    queue_->jobs.push_back(std::move(job));
    if (queue_->isScheduled) return;
    queue_->isScheduled = true;
  }
  schedule();
}

void ChatRenderEngine::schedule() {
  worker_->post([queue = queue_, this] { runNext(queue, this); });
}

void ChatRenderEngine::runNext(const std::shared_ptr<Queue>& queue, ChatRenderEngine* engine) {
  Job job;
  {
    std::scoped_lock lock(queue->mutex);
    if (queue->isStopped || queue->jobs.empty()) {
      queue->isScheduled = false;
      return;
    }
    job = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    queue->isRunning = true;
  }
  engine->runJob(std::move(job));
  bool isLeft = false;
  {
    std::scoped_lock lock(queue->mutex);
    queue->isRunning = false;
    isLeft = !queue->isStopped && !queue->jobs.empty();
    queue->isScheduled = isLeft;
  }
  // The destructor may be waiting for this run to end; the engine is not touched after it.
  queue->idle.notify_all();
  if (isLeft) engine->schedule();
}

void ChatRenderEngine::runJob(Job job) {
  auto* delta = std::get_if<Delta>(&job);
  if (!delta) {
    std::get<Operation>(job)();
    return;
  }
  std::vector<Delta> deltas;
  deltas.push_back(std::move(*delta));
  {
    std::scoped_lock lock(queue_->mutex);
    while (!queue_->jobs.empty() && std::holds_alternative<Delta>(queue_->jobs.front())) {
      deltas.push_back(std::move(std::get<Delta>(queue_->jobs.front())));
      queue_->jobs.pop_front();
    }
  }
  applyDeltas(std::move(deltas));
}

void ChatRenderEngine::applyDeltas(std::vector<Delta> deltas) {
  ChatTimelineReducer::TimelinePtr timeline;
  for (const auto& delta : deltas) {
    if (auto next = reducer_.applyDelta(delta.event)) timeline = std::move(next);
  }
  // A live event yields a frame even when it changed nothing the reducer shows.
  if (!timeline) timeline = currentTimeline_;
  if (timeline) submit(std::move(timeline), std::move(deltas.back().scrollState));
}

void ChatRenderEngine::submit(ChatTimelineReducer::TimelinePtr timeline,
                              std::optional<ChatScrollState> scrollState) {
  currentTimeline_ = timeline;
  observeActiveMedia();
  makeFrame(rowStore_.submit(std::move(timeline), std::move(scrollState)));
  measureEarlierLater();
}

void ChatRenderEngine::makeFrame(std::optional<ChatRowChangeSet> changeSet) {
  // A stopped step's rows were never laid out; no one waits for its frame.
  if (!changeSet || queue_->stop.stop_requested()) return;
  std::vector<ChatRowChangeSet> changeSets;
  changeSets.push_back(std::move(*changeSet));
  // Rows this step measured far from the viewport give their layouts back in the same frame.
  if (auto settled = rowStore_.settleResidency()) changeSets.push_back(std::move(*settled));
  ChatFrame frame;
  frame.updates.reserve(changeSets.size());
  for (auto& step : changeSets) {
    frame.updates.push_back(ChatViewUpdate::prepare(lastPreparedRows_, step));
    lastPreparedRows_ = std::move(step.rowSet.rows);
  }
  // Unsigned arithmetic wraps at 2^64 instead of failing.
  frame.generation = ++generation_;
  frame.hasRowsAbove = rowStore_.hasUnmeasuredPlans();
  sink_(std::move(frame));
}

}  // namespace brivel::chat
