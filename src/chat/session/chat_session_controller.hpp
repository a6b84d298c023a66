#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_stream_item.hpp"
#include "agent/io/agent_event_id.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "chat/rows/chat_frame.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/rows/chat_scroll_state.hpp"
#include "chat/session/chat_command.hpp"
#include "chat/session/transcript_source.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/view/chat_list_view.hpp"

class QWidget;

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::chat {

class ChatMediaDisplayCache;

/// The spine of one transcript: follows a session's event stream into a render engine, hands
/// the engine's frames to a list view, pages earlier history in as the list nears its top,
/// reloads the history when the branch changes and carries out the rows' actions.
///
/// Lives on the GUI thread. The blocking work runs elsewhere, and its results come back through
/// the MainExecutor in the order they were made:
/// - a reader thread starts the event stream and takes its live items; a branch change is
///   reloaded on that thread, so the items after it wait until the new branch is read;
/// - the engine's worker posts every frame, in generation order;
/// - earlier pages load on a background queue, each tagged with the history it was asked for,
///   so a page that lands after a reload is dropped.
/// A stream that cannot be started shows `failure()` and keeps the transcript waiting for
/// `retry()`, instead of an empty transcript that looks like a new session.
class ChatSessionController {
 public:
  struct Options {
    int64_t initialDurableCount = 50;
    int64_t earlierPageSize = 200;
    double spacing = ChatTheme::Metric::rowGap;
    /// The thread the engine runs on, shared with the app's other transcripts; none: a thread
    /// of the engine's own.
    std::shared_ptr<ChatRenderWorker> renderWorker = nullptr;
    /// Where earlier pages are read, shared with the app's other transcripts like the render
    /// worker, so what the reading frees stays in one allocator arena; none: a queue of the
    /// controller's own. A page asked for by a controller that is gone by then is read and
    /// dropped.
    std::shared_ptr<runtime::BackgroundQueue> pageLoader = nullptr;
    /// The decoded images of the app's transcripts, in one cache; none: a cache of the
    /// engine's own.
    std::shared_ptr<ChatMediaDisplayCache> mediaDisplayCache = nullptr;
  };

  /// Starts reading at once; the list view (a child of `parent`) fills once it is shown. The
  /// controller owns the list view: a parent must outlive the controller.
  ChatSessionController(TranscriptSource source, runtime::MainExecutor main, Options options,
                        QWidget* parent = nullptr);
  /// Stops the reader and the engine; results still under way are dropped.
  ~ChatSessionController();
  ChatSessionController(const ChatSessionController&) = delete;
  ChatSessionController& operator=(const ChatSessionController&) = delete;

  [[nodiscard]] ChatListView& listView() const noexcept { return *listView_; }

  /// "Could not load the conversation: <reason>" while the event stream could not be started.
  [[nodiscard]] const std::optional<std::string>& failure() const noexcept { return failure_; }
  /// Starts the event stream again after a failure; nothing otherwise.
  void retry();
  /// Called whenever failure() changes.
  std::function<void()> onFailureChanged;
  std::function<void(bool)> onFollowingBottomChanged;
  /// How an opened artifact reaches the host; nothing happens without it.
  std::function<void(const ChatArtifact&)> onPresentArtifact;
  /// How an opened medium (an image clicked in the list) reaches the host; nothing happens
  /// without it.
  std::function<void(const ChatMedia&)> onPresentMedia;

  /// Carries out what the user did to a row: links open (web and mail only), text goes to the
  /// clipboard, tool cards toggle, artifacts and media go to the host, a retry goes to the
  /// agent, a media retry to the render engine; the rest is logged as not wired.
  void dispatch(const ChatAction& action);

  [[nodiscard]] bool hasEarlier() const noexcept { return hasEarlier_; }
  /// The generation of the last frame handed to the list view.
  [[nodiscard]] uint64_t latestFrameGeneration() const noexcept { return latestFrameGeneration_; }
  /// Whether the engine still lays out rows above those the list holds (a first fill shows the
  /// newest rows first).
  [[nodiscard]] bool hasRowsAbove() const noexcept { return hasRowsAbove_; }

 private:
  struct Page;
  struct StartPage;

  void wireListView();
  void startReader();
  void stopReader();
  /// Reader thread.
  static void readStream(std::shared_ptr<platform::CancellationSignal> stop,
                         TranscriptSource source, int64_t initialCount, int64_t readerId,
                         runtime::MainExecutor main, std::weak_ptr<ChatSessionController*> self);
  /// Opens one stream and follows it to its end; true when it ended because it fell behind,
  /// so the reader attaches again.
  static bool followStream(const std::shared_ptr<platform::CancellationSignal>& stop,
                           const TranscriptSource& source, int64_t initialCount,
                           int64_t readerId, const runtime::MainExecutor& main,
                           const std::weak_ptr<ChatSessionController*>& self);

  // GUI thread.
  void streamStarted(int64_t readerId, std::vector<agent::AgentEventEntry> history);
  void streamFailed(int64_t readerId, std::string reason);
  void liveItem(int64_t readerId, agent::AgentEventStreamItem item);
  void branchReloaded(int64_t readerId, std::vector<agent::AgentEventEntry> history);
  void showFirstPageIfReady();
  void handleLive(agent::AgentEventStreamItem item);
  void replaceLoadedHistory(std::vector<agent::AgentEventEntry> history);
  void needEarlier();
  void requestEarlier();
  void pageLoaded(Page page);
  void showPage(std::vector<agent::AgentEventEntry> entries);
  void requestFromStart();
  void startPageLoaded(StartPage page);
  /// Reads on across the hole between the pages read from the start and the rest, from the
  /// side the reader comes near it.
  void loadAcrossHoleIfNear();
  /// The two parts of the history met: it is one piece again.
  void closeHole();
  void apply(ChatFrame frame);
  void perform(const ChatCommand& command);
  void performPending(const ChatPendingCommand& command);
  [[nodiscard]] ChatScrollState currentScrollState() const;

  const TranscriptSource source_;
  const runtime::MainExecutor main_;
  const Options options_;
  // Results posted to the GUI thread find the controller through this; gone once it is.
  const std::shared_ptr<ChatSessionController*> self_;
  const std::unique_ptr<ChatListView> listView_;
  ChatRenderEnvironment environment_;
  uint64_t latestFrameGeneration_ = 0;
  bool hasRowsAbove_ = false;
  std::optional<std::string> failure_;

  // The stream: its first page waits here until the list view is ready, its live items until
  // the first page is shown.
  int64_t readerId_ = 0;
  std::optional<std::vector<agent::AgentEventEntry>> pendingHistory_;
  bool isFirstPageShown_ = false;
  std::deque<agent::AgentEventStreamItem> pendingLive_;

  // Paging: the oldest loaded entry is the cursor; every history replacement starts a new
  // history generation, and a page of another generation or cursor is stale.
  std::optional<agent::AgentEventID> cursor_;
  bool hasEarlier_ = false;
  int64_t historyGeneration_ = 0;
  bool isRequestInFlight_ = false;
  bool isPageWanted_ = false;
  std::optional<std::vector<agent::AgentEventEntry>> heldPage_;

  // Reading from the start, after a jump to the top of a history not loaded that far: the
  // branch read (the oldest entry loaded when the jump came), the newest entry read from the
  // start so far, and whether pages read from the start are shown apart from the rest, with
  // a hole between.
  std::optional<agent::AgentEventID> startBranch_;
  std::optional<agent::AgentEventID> startCursor_;
  bool hasStartPages_ = false;
  bool isStartRequestInFlight_ = false;

  std::shared_ptr<platform::CancellationSignal> readerStop_;
  std::jthread reader_;
  const std::shared_ptr<runtime::BackgroundQueue> pages_;
  // Last: its operations post frames until it is destroyed.
  ChatRenderEngine engine_;
};

}  // namespace brivel::chat
