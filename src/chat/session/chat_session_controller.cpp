#include "chat/session/chat_session_controller.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>

#include "agent/harness/event_stream_overflow.hpp"
#include "agent/io/events/branch_changed.hpp"
#include "agent/io/retry_target.hpp"
#include "app_runtime/sessions/app_logger.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/freed_memory.hpp"

namespace brivel::chat {

struct ChatSessionController::Page {
  int64_t historyGeneration = 0;
  agent::AgentEventID cursor;
  std::optional<std::vector<agent::AgentEventEntry>> entries;  // none when the read failed
};

struct ChatSessionController::StartPage {
  int64_t historyGeneration = 0;
  std::optional<agent::AgentEventID> after;
  agent::AgentEventID branch;
  std::optional<std::vector<agent::AgentEventEntry>> entries;  // none when the read failed
};

namespace {

// The row of the hole between the pages read from the start and the rest.
const ChatRowID kHoleRowID("hole-top");

// Runs `apply` on the GUI thread if the controller still exists then.
template <class Apply>
void postTo(const runtime::MainExecutor& main, std::weak_ptr<ChatSessionController*> self,
            Apply apply) {
  main.post([self = std::move(self), apply = std::move(apply)]() mutable {
    if (const auto controller = self.lock()) apply(**controller);
  });
}

std::string reasonOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

ChatSessionController::ChatSessionController(TranscriptSource source, runtime::MainExecutor main,
                                             Options options, QWidget* parent)
    : source_(std::move(source)),
      main_(std::move(main)),
      options_(options),
      self_(std::make_shared<ChatSessionController*>(this)),
      listView_(std::make_unique<ChatListView>(options.spacing, parent)),
      // A page read for a transcript that is gone has no one to show it to.
      pages_(options.pageLoader ? options.pageLoader
                                : std::make_shared<runtime::BackgroundQueue>(
                                      runtime::BackgroundQueue::Posted::drop)),
      engine_(
          0, options.spacing,
          [main = main_, self = std::weak_ptr(self_)](ChatFrame frame) {
            postTo(main, self,
                   [frame = std::move(frame)](ChatSessionController& controller) mutable {
                     controller.apply(std::move(frame));
                   });
          },
          options.renderWorker ? options.renderWorker : std::make_shared<ChatRenderWorker>(),
          options.mediaDisplayCache, source_.failureText) {
  wireListView();
  startReader();
}

ChatSessionController::~ChatSessionController() { stopReader(); }

void ChatSessionController::wireListView() {
  auto& list = *listView_;
  list.onContentWidthChange = [this](double width) { engine_.setWidth(width); };
  list.onLiveContentWidthChange = [this](double width, const std::unordered_set<ChatRowID>& ids) {
    engine_.setWidth(width, ids);
  };
  list.onViewportHeightChange = [this](double height) { engine_.setViewportHeight(height); };
  list.onViewportPositionChange = [this](double clipMinY) {
    engine_.setViewportPosition(clipMinY);
    loadAcrossHoleIfNear();
  };
  list.onActiveMediaTargetsChange = [this](const std::unordered_set<ChatMediaTarget>& targets) {
    engine_.setActiveMediaTargets(targets);
  };
  list.onRenderEnvironmentChange = [this](const ChatRenderEnvironment& environment) {
    environment_ = environment;
    showFirstPageIfReady();
  };
  list.onFollowingBottomChanged = [this](bool following) {
    if (onFollowingBottomChanged) onFollowingBottomChanged(following);
  };
  list.onNeedEarlier = [this] { needEarlier(); };
  list.onHit = [this](const ChatRowID&, const ChatRowAction& action) {
    if (const auto* text = std::get_if<TextRowAction>(&action.value)) {
      if (text->kind == TextRowAction::Kind::copyText) {
        dispatch({ChatAction::CopyText{ChatRowID{text->rowID}, text->text}});
      } else {
        dispatch({ChatAction::OpenURL{text->url}});
      }
    } else if (const auto* open = std::get_if<ChatRowAction::OpenArtifact>(&action.value)) {
      dispatch({ChatAction::OpenArtifact{open->artifact}});
    } else if (const auto* toggle = std::get_if<ChatRowAction::ToggleToolExpansion>(&action.value)) {
      dispatch({ChatAction::ToggleToolExpansion{toggle->activityID}});
    } else if (const auto* change = std::get_if<ChatRowAction::SwitchBranch>(&action.value)) {
      dispatch({ChatAction::SwitchBranch{change->branch, change->around}});
    } else if (const auto* retry = std::get_if<ChatRowAction::RetryMedia>(&action.value)) {
      dispatch({ChatAction::RetryMedia{retry->target}});
    } else {
      dispatch({ChatAction::OpenMedia{std::get<ChatRowAction::OpenMedia>(action.value).media}});
    }
  };
}

void ChatSessionController::retry() {
  if (!failure_) return;
  failure_.reset();
  if (onFailureChanged) onFailureChanged();
  startReader();
}

void ChatSessionController::startReader() {
  stopReader();
  readerStop_ = std::make_shared<platform::CancellationSignal>();
  reader_ = std::jthread(&ChatSessionController::readStream, readerStop_, source_,
                         options_.initialDurableCount, ++readerId_, main_, std::weak_ptr(self_));
}

void ChatSessionController::stopReader() {
  if (readerStop_) readerStop_->cancel();
  if (reader_.joinable()) reader_.join();
}

void ChatSessionController::readStream(std::shared_ptr<platform::CancellationSignal> stop,
                                       TranscriptSource source, int64_t initialCount,
                                       int64_t readerId, runtime::MainExecutor main,
                                       std::weak_ptr<ChatSessionController*> self) {
  // A stream that fell too far behind is closed by the harness; the reader attaches again and
  // the new stream's history, read from the log, replaces the transcript, so every durable
  // event it missed is shown after all.
  while (followStream(stop, source, initialCount, readerId, main, self)) {
    runtime::AppLogger::info("transcript", "the live stream fell behind; attaching again");
  }
}

bool ChatSessionController::followStream(const std::shared_ptr<platform::CancellationSignal>& stop,
                                         const TranscriptSource& source, int64_t initialCount,
                                         int64_t readerId, const runtime::MainExecutor& main,
                                         const std::weak_ptr<ChatSessionController*>& self) {
  std::optional<agent::StartedEventStream> opened;
  try {
    opened.emplace(source.eventStream(initialCount));
  } catch (...) {
    postTo(main, self,
           [readerId, reason = reasonOf(std::current_exception())](
               ChatSessionController& controller) mutable {
             controller.streamFailed(readerId, std::move(reason));
           });
    return false;
  }
  auto& started = *opened;
  postTo(
      main, self,
      [readerId, history = std::move(started.history)](ChatSessionController& controller) mutable {
        controller.streamStarted(readerId, std::move(history));
      });
  try {
    while (auto item = started.live.receive(*stop)) {
      const auto* change = item->entryIf() ? nullptr : item->event().getIf<agent::BranchChanged>();
      if (!change) {
        postTo(main, self,
               [readerId, item = std::move(*item)](ChatSessionController& controller) mutable {
                 controller.liveItem(readerId, std::move(item));
               });
        continue;
      }
      // Read here, so the items after the change wait until the new branch is shown.
      std::vector<agent::AgentEventEntry> history;
      try {
        history = source.loadLatest(change->to, initialCount);
      } catch (const std::exception& failure) {
        runtime::AppLogger::warning(
            "transcript", std::string("the branch could not be reloaded: ") + failure.what());
        continue;  // the old branch's rows stay
      }
      postTo(main, self,
             [readerId, history = std::move(history)](ChatSessionController& controller) mutable {
               controller.branchReloaded(readerId, std::move(history));
             });
    }
  } catch (const platform::CancellationError&) {
  } catch (const agent::EventStreamOverflow&) {
    return true;
  } catch (const std::exception& failure) {
    runtime::AppLogger::warning("transcript",
                                std::string("the live stream ended: ") + failure.what());
  }
  return false;
}

void ChatSessionController::streamStarted(int64_t readerId,
                                          std::vector<agent::AgentEventEntry> history) {
  if (readerId != readerId_) return;
  isFirstPageShown_ = false;
  pendingLive_.clear();
  pendingHistory_ = std::move(history);
  showFirstPageIfReady();
}

void ChatSessionController::streamFailed(int64_t readerId, std::string reason) {
  if (readerId != readerId_) return;
  runtime::AppLogger::warning("transcript", "the event stream could not be started: " + reason);
  failure_ = "Could not load the conversation: " + reason;
  if (onFailureChanged) onFailureChanged();
}

void ChatSessionController::showFirstPageIfReady() {
  if (!pendingHistory_ || !environment_.isReady()) return;
  auto history = std::move(*pendingHistory_);
  pendingHistory_.reset();
  engine_.setViewportHeight(environment_.viewportHeight);
  engine_.setWidth(environment_.width);
  replaceLoadedHistory(std::move(history));
  isFirstPageShown_ = true;
  while (!pendingLive_.empty()) {
    auto item = std::move(pendingLive_.front());
    pendingLive_.pop_front();
    handleLive(std::move(item));
  }
}

void ChatSessionController::liveItem(int64_t readerId, agent::AgentEventStreamItem item) {
  if (readerId != readerId_) return;
  if (!isFirstPageShown_) {
    pendingLive_.push_back(std::move(item));
    return;
  }
  handleLive(std::move(item));
}

void ChatSessionController::handleLive(agent::AgentEventStreamItem item) {
  if (const auto* entry = item.entryIf()) {
    if (!cursor_) cursor_ = entry->id;
    engine_.applyDurable(*entry, currentScrollState());
  } else {
    engine_.applyDelta(item.event(), currentScrollState());
  }
}

void ChatSessionController::branchReloaded(int64_t readerId,
                                           std::vector<agent::AgentEventEntry> history) {
  if (readerId != readerId_) return;
  if (!isFirstPageShown_) {
    // The first page is not on screen yet: the new branch replaces it, and what came live
    // before the change belongs to the old branch.
    pendingLive_.clear();
    pendingHistory_ = std::move(history);
    return;
  }
  replaceLoadedHistory(std::move(history));
}

void ChatSessionController::replaceLoadedHistory(std::vector<agent::AgentEventEntry> history) {
  ++historyGeneration_;
  cursor_ = history.empty() ? std::nullopt : std::optional(history.front().id);
  hasEarlier_ = static_cast<int64_t>(history.size()) >= options_.initialDurableCount;
  isRequestInFlight_ = false;
  isPageWanted_ = false;
  heldPage_.reset();
  startBranch_.reset();
  startCursor_.reset();
  hasStartPages_ = false;
  isStartRequestInFlight_ = false;
  engine_.replaceAll(std::move(history), hasEarlier_, currentScrollState());
  requestEarlier();
}

void ChatSessionController::needEarlier() {
  // Home asks for the top of a long history: it is read from the start, not paged back to.
  if (listView_->isPinnedToTop() && hasEarlier_ && !hasStartPages_) return requestFromStart();
  // The top shown is the start; the rest grows toward the hole as the reader nears it.
  if (hasStartPages_) return;
  if (heldPage_) {
    auto page = std::move(*heldPage_);
    heldPage_.reset();
    showPage(std::move(page));
    return;
  }
  isPageWanted_ = true;
  requestEarlier();
}

void ChatSessionController::requestEarlier() {
  if (!hasEarlier_ || !cursor_ || isRequestInFlight_ || heldPage_) return;
  isRequestInFlight_ = true;
  pages_->post([source = source_, main = main_, self = std::weak_ptr(self_),
               page = Page{historyGeneration_, *cursor_, std::nullopt},
               count = options_.earlierPageSize]() mutable {
    try {
      page.entries = source.loadBefore(page.cursor, count);
    } catch (const std::exception& failure) {
      runtime::AppLogger::warning(
          "transcript", std::string("an earlier page could not be read: ") + failure.what());
    }
    postTo(main, self, [page = std::move(page)](ChatSessionController& controller) mutable {
      controller.pageLoaded(std::move(page));
    });
    // Reading a page decodes every entry of the segments it walks and keeps only the page; given
    // back once the page is on its way, so that it does not wait for this.
    platform::returnFreedMemory();
  });
}

void ChatSessionController::pageLoaded(Page page) {
  // A page asked for another history (before a branch reload) or another cursor is stale.
  if (page.historyGeneration != historyGeneration_ || page.cursor != cursor_) return;
  isRequestInFlight_ = false;
  if (!page.entries) return;  // the next near-top report asks again
  // An empty page is the start of the history: the engine hears it at once, so the earlier
  // marker goes and Home finds the whole history there rather than reading it from the start.
  if (isPageWanted_ || page.entries->empty()) {
    showPage(std::move(*page.entries));
  } else {
    heldPage_ = std::move(page.entries);
  }
}

void ChatSessionController::showPage(std::vector<agent::AgentEventEntry> entries) {
  isPageWanted_ = false;
  hasEarlier_ = static_cast<int64_t>(entries.size()) >= options_.earlierPageSize;
  if (!entries.empty()) cursor_ = entries.front().id;
  // A reader who pressed Home sees the top as each page comes, laid out in the page's frame.
  auto scroll = currentScrollState();
  if (!entries.empty()) {
    // Below the pages read from the start, the page comes in under the top, which a pinned
    // view keeps on its own; a frame that asks for the top could land after the reader left it.
    scroll = listView_->isPinnedToTop() && !hasStartPages_
                 ? ChatScrollState::top()
                 : ChatScrollState::saveVisible(ChatSavingSide::upper(), false);
  }
  const bool reachesStartPages =
      hasStartPages_ && (!hasEarlier_ || std::any_of(entries.begin(), entries.end(),
                                                      [&](const agent::AgentEventEntry& entry) {
                                                        return entry.id == *startCursor_;
                                                      }));
  engine_.prependEarlier(std::move(entries), hasEarlier_, scroll);
  if (reachesStartPages) return closeHole();
  // With pages read from the start shown, the rest is read back only as the reader nears it.
  if (!hasStartPages_) requestEarlier();
}

void ChatSessionController::requestFromStart() {
  if (isStartRequestInFlight_ || !cursor_) return;
  if (!startBranch_) {
    startBranch_ = cursor_;
    // The page back from the rest that was asked for before is no longer what the reader
    // waits for: it is kept until the reader comes near the hole from below.
    isPageWanted_ = false;
  }
  isStartRequestInFlight_ = true;
  pages_->post([source = source_, main = main_, self = std::weak_ptr(self_),
               page = StartPage{historyGeneration_, startCursor_, *startBranch_, std::nullopt},
               count = options_.earlierPageSize]() mutable {
    try {
      page.entries = source.loadFromStart(page.after, page.branch, count);
    } catch (const std::exception& failure) {
      runtime::AppLogger::warning(
          "transcript", std::string("a page from the start could not be read: ") + failure.what());
    }
    postTo(main, self, [page = std::move(page)](ChatSessionController& controller) mutable {
      controller.startPageLoaded(std::move(page));
    });
    platform::returnFreedMemory();
  });
}

void ChatSessionController::startPageLoaded(StartPage page) {
  if (page.historyGeneration != historyGeneration_ || page.after != startCursor_ ||
      !isStartRequestInFlight_) {
    return;
  }
  isStartRequestInFlight_ = false;
  // The hole closed from the other side meanwhile, or the read failed (the next report near
  // the hole asks again).
  if (!hasEarlier_ || !page.entries || page.entries->empty()) return;
  auto& entries = *page.entries;
  const bool reachesBranch = std::any_of(
      entries.begin(), entries.end(),
      [&](const agent::AgentEventEntry& entry) { return entry.id == page.branch; });
  const bool isFirst = !hasStartPages_;
  startCursor_ = entries.back().id;
  hasStartPages_ = true;
  // The first page shows at the top the reader asked for; the next ones come in below the
  // screen, which stays as it is.
  const auto scroll = isFirst && listView_->isPinnedToTop()
                          ? ChatScrollState::top()
                          : ChatScrollState::saveVisible(ChatSavingSide::upper(), false);
  engine_.appendFromStart(std::move(entries), !reachesBranch, scroll);
  if (reachesBranch) closeHole();
}

void ChatSessionController::closeHole() {
  hasStartPages_ = false;
  hasEarlier_ = false;
  heldPage_.reset();
}

void ChatSessionController::loadAcrossHoleIfNear() {
  if (!hasStartPages_) return;
  const auto hole = listView_->rowRect(kHoleRowID);
  if (!hole) return;
  const double height = listView_->viewport()->height();
  const double reach = std::max(ChatListView::earlierPrefetchThreshold, 2 * height);
  // The viewport is above the hole, or shows it: the pages from the start grow down to it.
  if (hole->bottom() > 0 && hole->top() - height <= reach) requestFromStart();
  // Below it, or showing it: the rest grows up to it.
  if (hole->top() < height && -hole->bottom() <= reach) {
    if (heldPage_) {
      auto page = std::move(*heldPage_);
      heldPage_.reset();
      showPage(std::move(page));
    } else {
      isPageWanted_ = true;
      requestEarlier();
    }
  }
}

void ChatSessionController::apply(ChatFrame frame) {
  // Frames come in generation order, one queue from the engine; an older one would move the
  // view backwards.
  if (frame.generation <= latestFrameGeneration_) return;
  latestFrameGeneration_ = frame.generation;
  hasRowsAbove_ = frame.hasRowsAbove;
  for (const auto& update : frame.updates) listView_->apply(update);
  loadAcrossHoleIfNear();
}

ChatScrollState ChatSessionController::currentScrollState() const {
  return listView_->isFollowingBottom()
             ? ChatScrollState::bottom(false)
             : ChatScrollState::saveVisible(ChatSavingSide::lower(), false);
}

void ChatSessionController::dispatch(const ChatAction& action) { perform(commandFor(action)); }

void ChatSessionController::perform(const ChatCommand& command) {
  if (const auto* open = std::get_if<ChatAction::OpenURL>(&command.value)) {
    // Model and tool output can carry any address: only web and mail links are opened, a mail
    // link without the fields that attach files or add recipients.
    if (const auto url = transcriptURLToOpen(open->url)) {
      QDesktopServices::openUrl(QUrl(QString::fromStdString(*url)));
    }
  } else if (const auto* artifact = std::get_if<ChatAction::OpenArtifact>(&command.value)) {
    if (onPresentArtifact) onPresentArtifact(artifact->artifact);
  } else if (const auto* copy = std::get_if<ChatCommand::CopyText>(&command.value)) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(copy->text));
  } else if (const auto* toggle = std::get_if<ChatAction::ToggleToolExpansion>(&command.value)) {
    engine_.toggleToolExpansion(toggle->activityID);
  } else if (const auto* agentCommand = std::get_if<ChatCommand::Agent>(&command.value)) {
    // The only command the router builds; a refusal while a turn runs is the session's to
    // record.
    if (agentCommand->command == agent::AgentCommand::retry(agent::RetryTarget::lastUserTurn())) {
      source_.retryLastUserTurn();
    }
  } else {
    performPending(std::get<ChatPendingCommand>(command.value));
  }
}

void ChatSessionController::performPending(const ChatPendingCommand& command) {
  if (const auto* retry = std::get_if<ChatAction::RetryMedia>(&command.value)) {
    return engine_.retryMedia(retry->target);
  }
  if (const auto* open = std::get_if<ChatAction::OpenMedia>(&command.value)) {
    if (onPresentMedia) onPresentMedia(open->media);
    return;
  }
  static constexpr const char* messages[] = {
      "switchBranch: branch ops not yet wired",
      "toggleToolExpansion: tool expansion UX not yet wired",
      "revealSpoiler: spoiler reveal not yet wired",
      "openMedia: handed to the host",
      "retryMedia: handed to the render engine",
      "edit: message edit flow not yet wired",
  };
  runtime::AppLogger::debug("session-dispatch", messages[command.value.index()]);
}

}  // namespace brivel::chat
