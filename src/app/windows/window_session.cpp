#include "app/windows/window_session.hpp"

#include <utility>

#include "app/core/app_logger.hpp"
#include "app/core/session_starts.hpp"

namespace brivel::app {

namespace {

/// The title a new session carries until its first reply names it: the prompt's first line.
std::optional<std::string> provisionalTitle(const std::string& text) {
  const auto line = text.substr(0, text.find('\n'));
  if (line.find_first_not_of(" \t\r") == std::string::npos) return std::nullopt;
  return line;
}

}  // namespace

WindowSession::WindowSession(Services services, AppDestination initialDestination)
    : services_(std::move(services)),
      destination_(AppDestination::welcome()),
      welcomeComposer_(services_.makeComposer()),
      self_(std::make_shared<WindowSession*>(this)) {
  navigate(initialDestination);
}

WindowSession::~WindowSession() {
  *self_ = nullptr;
  for (const auto& [id, watch] : deliveryWatches_) {
    watch.session->deliveredPrompt().unsubscribe(watch.token);
  }
}

void WindowSession::navigate(const AppDestination& destination) {
  const auto& id = destination.activeSessionId();
  session_ = id ? services_.store->session(*id, services_.makeBindings) : nullptr;
  startFailure_.set(std::nullopt);
  destination_.set(destination);
  if (session_) startShown({});
}

void WindowSession::goTo(const std::string& sessionId, runtime::SessionStartOptions options) {
  session_ = services_.store->session(sessionId, services_.makeBindings);
  startFailure_.set(std::nullopt);
  destination_.set(AppDestination::session(sessionId));
  // The first prompt waits here rather than in the start: a start that fails hands it back
  // to the composer instead of losing it.
  if ((options.initialText && !options.initialText->empty()) ||
      !options.initialAttachments.empty()) {
    heldPrompts_[sessionId] =
        HeldPrompt{ComposerCommit{options.initialText.value_or(""),
                                  std::exchange(options.initialAttachments, {})},
                   options.initialSelection};
    options.initialText.reset();
  }
  startShown(std::move(options));
}

void WindowSession::retryStart() {
  if (session_ && !session_->isStarted().value()) startShown({});
}

void WindowSession::startShown(runtime::SessionStartOptions options) {
  const auto id = session_->id();
  startFailure_.set(std::nullopt);
  services_.starts->start(session_, std::move(options), [self = self_, id](bool started) {
    if (*self != nullptr) (*self)->afterStart(id, started);
  });
}

void WindowSession::afterStart(const std::string& sessionId, bool started) {
  if (!started && session_ && session_->id() == sessionId) {
    startFailure_.set(session_->error().value().value_or("start failed"));
  }
  const auto held = heldPrompts_.find(sessionId);
  if (held == heldPrompts_.end()) return;
  auto [prompt, selection] = std::move(held->second);
  heldPrompts_.erase(held);
  auto composer = composerOf(sessionId);
  auto live = services_.store->liveSession(sessionId);
  if (started && live) {
    live->send(prompt.text, prompt.attachments, selection);
  } else {
    // The start failed: the prompt goes back where it was typed, the failure shows in the
    // session's error with the retry beside it.
    restore(*composer, prompt);
  }
}

std::shared_ptr<TranscriptComposerState> WindowSession::composer() {
  const auto& id = destination_.value().activeSessionId();
  return id ? composerOf(*id) : welcomeComposer_;
}

std::shared_ptr<TranscriptComposerState> WindowSession::composerOf(const std::string& sessionId) {
  auto& composer = composers_[sessionId];
  if (!composer) composer = services_.makeComposer();
  return composer;
}

void WindowSession::send(const std::string& cwd, ComposerCommit prompt,
                         runtime::ComposerSelection selection) {
  auto composer = this->composer();
  if (prompt.text.find_first_not_of(" \t\r\n") == std::string::npos && prompt.attachments.empty()) {
    restore(*composer, prompt);
    return;
  }
  failure_.set(std::nullopt);
  if (session_) {
    sendToSession(composer, prompt, selection);
    return;
  }
  services_.store->create(
      cwd, selection, provisionalTitle(prompt.text),
      [self = self_, store = services_.store, composer, prompt,
       selection](const std::optional<std::string>& id) {
        if (!id) {
          restore(*composer, prompt);
          if (*self != nullptr) {
            (*self)->failure_.set(store->error().value().value_or("create failed"));
          }
          return;
        }
        if (*self == nullptr) return;
        (*self)->goTo(*id, runtime::SessionStartOptions{.initialText = prompt.text,
                                                       .initialAttachments = prompt.attachments,
                                                       .initialSelection = selection});
      });
}

void WindowSession::sendToSession(const std::shared_ptr<TranscriptComposerState>& composer,
                                  const ComposerCommit& prompt,
                                  const runtime::ComposerSelection& selection) {
  if (session_->isStarted().value()) {
    if (session_->isStreaming().value()) {
      queueFollowUp(composer, prompt);
    } else {
      session_->send(prompt.text, prompt.attachments, selection);
    }
    return;
  }
  const auto& id = session_->id();
  if (heldPrompts_.contains(id)) {
    // One prompt waits per opening session; a second goes back to the composer with it.
    restore(*composer, prompt);
    return;
  }
  heldPrompts_[id] = HeldPrompt{prompt, selection};
  // A session whose start failed is started again for the prompt; one still opening is joined.
  startShown({});
}

void WindowSession::followUp(ComposerCommit prompt) {
  auto composer = this->composer();
  if (!session_ || !session_->isStarted().value()) {
    // Nowhere to go yet: the text goes back to the composer rather than being lost.
    restore(*composer, prompt);
    return;
  }
  queueFollowUp(composer, prompt);
}

void WindowSession::queueFollowUp(const std::shared_ptr<TranscriptComposerState>& composer,
                                  const ComposerCommit& prompt) {
  const auto& id = session_->id();
  if (!deliveryWatches_.contains(id)) {
    // The composer is held weakly: the window's map keeps it, and the watch goes with the window.
    const auto token = session_->deliveredPrompt().subscribe(
        [weak = std::weak_ptr<TranscriptComposerState>(composer)](
            const std::vector<agent::AgentContent>& content) {
          if (const auto queue = weak.lock()) queue->removeQueuedFollowUp(content);
        });
    deliveryWatches_[id] = DeliveryWatch{session_, token};
  }
  composer->enqueueFollowUp(prompt.text, prompt.attachments);
  session_->sendFollowUp(prompt.text, prompt.attachments);
}

void WindowSession::abort() {
  if (!session_) return;
  session_->abort();
  ComposerCommit dropped;
  for (const auto& message : composer()->takeQueuedFollowUps()) {
    if (message.text.empty()) continue;
    if (!dropped.text.empty()) dropped.text += "\n";
    dropped.text += message.text;
  }
  if (!dropped.text.empty()) restore(*composer(), dropped);
}

void WindowSession::runSlashCommand(const std::string& name) {
  if (!destination_.value().activeSessionId() || !session_) return;
  if (name == "compact") {
    (void)session_->compact();
    return;
  }
  AppLogger::error("MainWindowView", "unknown slash command: " + name);
}

void WindowSession::restore(TranscriptComposerState& composer, const ComposerCommit& prompt) {
  auto draft = prompt.text;
  if (!composer.draft().value().empty()) draft += "\n" + composer.draft().value();
  composer.setDraft(std::move(draft));
  auto attachments = prompt.attachments;
  for (const auto& attachment : composer.attachments().value()) attachments.push_back(attachment);
  composer.setAttachments(std::move(attachments));
}

}  // namespace brivel::app
