#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_set>
#include <variant>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/media/chat_media_store.hpp"
#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_calendar.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/chat_media_update.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/rows/chat_frame.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/rows/chat_row_id.hpp"
#include "chat/rows/chat_row_list.hpp"
#include "chat/rows/chat_row_store.hpp"
#include "chat/rows/chat_scroll_state.hpp"
#include "chat/rows/row_measurer.hpp"

namespace brivel::chat {

class ChatMediaDisplayCache;

/// The producing side of the transcript. Folds history pages, stored and live events and media
/// updates into a timeline, hands each timeline to its row store and packages the change sets
/// of one step into a numbered frame.
///
/// Every operation is queued and returns at once; the engine's operations run in the order they
/// were queued, each to its end (unless the engine is destroyed meanwhile), on the render
/// worker's thread, which the engines of the app share: after each operation the engine goes to
/// the back of the worker's queue, so one long transcript does not hold the others up for more
/// than an operation. Every frame goes to the one sink, on the worker thread, in generation
/// order, and none is dropped: frames are deltas against the frame before. Live deltas that
/// wait in the queue back to back are folded into one step with the last one's scroll request,
/// so a slow consumer sees fewer, larger frames.
/// Any thread may call; the sink must not call back into the engine and wait for it.
///
/// Images are decoded on the display cache's thread, never on the worker: a large image
/// takes hundreds of milliseconds, and streaming text must not wait for it. A finished decode
/// comes back as an operation that measures the rows that asked for it again.
///
/// The engine owns the media download store: after every new timeline and every report of the
/// media targets near the viewport, the store starts the downloads those targets need, and
/// its updates come back as operations of their own.
class ChatRenderEngine {
 public:
  using FrameSink = std::function<void(ChatFrame)>;

  /// `sink` receives every frame on the worker thread. Without `fetch`, media are downloaded
  /// over HTTP within MediaDownloadLimits; without a worker, the engine runs on a worker of its
  /// own. The constructor without a measurer and reducer uses the transcript's own, sharing the
  /// worker's text layout cache (`worker` must not be null) and `displayCache` (a cache of its
  /// own when null), and the local calendar; its failed replies show `failureText`.
  ChatRenderEngine(double width, double spacing, FrameSink sink,
                   std::unique_ptr<RowMeasurer> measurer, ChatTimelineReducer reducer,
                   ChatCalendar calendar = ChatCalendar::local(), ChatMediaStore::Fetch fetch = {},
                   std::shared_ptr<ChatRenderWorker> worker = {});
  ChatRenderEngine(double width, double spacing, FrameSink sink,
                   std::shared_ptr<ChatRenderWorker> worker = std::make_shared<ChatRenderWorker>(),
                   std::shared_ptr<ChatMediaDisplayCache> displayCache = nullptr,
                   ChatTimelineReducer::FailureText failureText = {});
  /// Stops the running operation, which lays out no more rows, gives up the row it lays out and
  /// sends no frame, and waits for it (a few lines of layout, or a markdown parse, which its
  /// input guard bounds); operations still queued are dropped. Never called from an operation
  /// on the worker.
  ~ChatRenderEngine();
  ChatRenderEngine(const ChatRenderEngine&) = delete;
  ChatRenderEngine& operator=(const ChatRenderEngine&) = delete;

  /// Rebuilds the timeline from a page (oldest first) and forgets explicit tool choices.
  void replaceAll(std::vector<agent::AgentEventEntry> entries, bool hasEarlier,
                  std::optional<ChatScrollState> scrollState);
  /// Puts an older page in front; an empty page changes only whether earlier history exists.
  void prependEarlier(std::vector<agent::AgentEventEntry> entries, bool hasEarlier,
                      std::optional<ChatScrollState> scrollState);
  /// Adds a page read from the start of the branch (see ChatTimelineReducer::appendFromStart);
  /// no frame while nothing earlier is unloaded.
  void appendFromStart(std::vector<agent::AgentEventEntry> entries, bool hasLater,
                       std::optional<ChatScrollState> scrollState);
  /// No frame for an entry whose id was applied before.
  void applyDurable(agent::AgentEventEntry entry, std::optional<ChatScrollState> scrollState);
  /// Always a frame, also when no row changed (unless folded into a later delta's frame).
  void applyDelta(agent::AgentEvent event, std::optional<ChatScrollState> scrollState);
  /// A frame only when the update changed a media part of the timeline; never a scroll request.
  void applyMediaUpdate(ChatMediaUpdate update);
  /// Never a frame; lets a first fill lay out the rows that show first and sizes the rows kept
  /// laid out near the viewport.
  void setViewportHeight(double height);
  /// Where the view's viewport is, its bottom `clipMinY` above the content's bottom: the rows
  /// near it are laid out again (a frame when some were unloaded) and the far ones release their
  /// layouts. Until the first report the viewport counts as at the bottom.
  void setViewportPosition(double clipMinY);
  void setWidth(double width);
  /// The live-resize variant, re-measuring only the rows the view shows now.
  void setWidth(double width, std::unordered_set<ChatRowID> visibleIDs);
  void toggleToolExpansion(ChatActivityID id);
  /// The media parts near the viewport: only these are downloaded (once the user asked for
  /// them) and decoded, and only their rows keep decoded pixels; a frame when rows took or
  /// released them.
  void setActiveMediaTargets(std::unordered_set<ChatMediaTarget> targets);
  /// Downloads a failed part again, or a remote part the user asks to load (it is allowed for
  /// the rest of the session); the change arrives as a frame of its own.
  void retryMedia(ChatMediaTarget target);

  /// Ready once every operation queued before it has run and handed its frame to the sink, and
  /// the rows above a first fill they made have been laid out and sent too.
  [[nodiscard]] std::future<void> flush();

 private:
  struct Delta {
    agent::AgentEvent event;
    std::optional<ChatScrollState> scrollState;
  };
  using Operation = std::function<void()>;
  using Job = std::variant<Operation, Delta>;

  /// The engine's place in the worker's queue: its own jobs, and whether it waits there or runs.
  struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;      // guarded by mutex
    bool isScheduled = false;  // guarded by mutex: a task of this engine waits on the worker
    bool isRunning = false;    // guarded by mutex
    bool isStopped = false;    // guarded by mutex: the engine is going; nothing more runs
    // Requested with isStopped; seen by the measurer between rows, without the lock.
    std::stop_source stop;
  };

  void enqueue(Job job);
  void schedule();
  /// A task on the worker: runs the next job (with the deltas queued right behind it) and goes
  /// to the back of the worker's queue while jobs are left. The engine may be gone by then: the
  /// queue, which the task holds, says so before the engine is touched.
  static void runNext(const std::shared_ptr<Queue>& queue, ChatRenderEngine* engine);
  void runJob(Job job);
  void applyDeltas(std::vector<Delta> deltas);
  void submit(ChatTimelineReducer::TimelinePtr timeline, std::optional<ChatScrollState> scrollState);
  /// Queues the next step of laying out the rows above a first fill, unless one waits already:
  /// each step is an operation of its own, so deltas, scrolls and other transcripts go between.
  void measureEarlierLater();
  /// Sets `done` once no step of a fill waits in the queue.
  void settle(std::shared_ptr<std::promise<void>> done);
  void makeFrame(std::optional<ChatRowChangeSet> changeSet);
  void observeActiveMedia();
  void acceptDecodedMedia(MediaDecodeResult result);

  // First, so that they outlive the measurer and the media store: the display cache's thread
  // queues decodes here until the measurer's display store closes, and the media store's
  // threads queue downloads until they are joined (dropped once the engine stops).
  const std::shared_ptr<ChatRenderWorker> worker_;
  const std::shared_ptr<Queue> queue_;

  FrameSink sink_;
  // Worker state: touched only by operations on the worker thread.
  std::unique_ptr<RowMeasurer> measurer_;
  ChatTimelineReducer reducer_;
  ChatRowStore rowStore_;
  uint64_t generation_ = 0;
  ChatRowList lastPreparedRows_;
  ChatTimelineReducer::TimelinePtr currentTimeline_;
  std::unordered_set<ChatMediaTarget> activeMediaTargets_;
  bool hasMediaReport_ = false;
  bool isMeasuringEarlierQueued_ = false;
  /// The sealed messages the media store last looked at with the active targets; none once the
  /// targets change.
  std::optional<ChatMessageList> observedSealedMessages_;

  // Its downloads queue their updates as jobs: declared after the queue, it goes first.
  std::unique_ptr<ChatMediaStore> mediaStore_;
};

}  // namespace brivel::chat
