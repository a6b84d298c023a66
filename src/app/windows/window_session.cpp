#include "app/windows/window_session.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/app_logger.hpp"
#include "app/core/session_starts.hpp"
#include "app/core/shown_title.hpp"
#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

constexpr std::size_t kProvisionalTitleLength = 72;

// Why a prompt comes back to its composer when the window could not hand it to its session.
constexpr std::string_view kStillOpeningReason =
    "The session is still opening, and a prompt already waits for it. Send this one once it "
    "has opened.";
constexpr std::string_view kNotOpenReason =
    "The session is not open yet. Send this once it has opened.";
constexpr std::string_view kStartFailedReason =
    "start failed: The session could not be opened. Try again.";
constexpr std::string_view kClosedWhileOpeningReason =
    "The session was closed before the prompt could be sent. Open it again, then send the "
    "prompt.";

/// A composer as a window first makes it: no model, medium reasoning, full access.
std::shared_ptr<TranscriptComposerState> unseededComposer() {
  return std::make_shared<TranscriptComposerState>(std::nullopt);
}

void apply(TranscriptComposerState& composer, const runtime::ComposerSelection& selection) {
  composer.setSelectedModel(selection.model);
  composer.setReasoning(selection.reasoning);
  composer.setSandboxMode(selection.sandboxMode);
}

bool isListed(const std::optional<runtime::ModelSelection>& selection,
              const std::vector<runtime::AvailableModel>& models) {
  return std::any_of(models.begin(), models.end(),
                     [&](const auto& model) { return model.matches(selection); });
}

/// Whether a seed may (re)place the composer's model: it has none, or one the list no longer
/// holds while nothing typed or attached waits to go out with it. A listed model, and an
/// unlisted one under a prompt being written, stay as they are.
bool isSeedable(const TranscriptComposerState& composer,
                const std::vector<runtime::AvailableModel>& models) {
  const auto& selected = composer.selectedModel().value();
  if (!selected) return true;
  return !isListed(selected, models) && composer.draft().value().empty() &&
         composer.attachments().value().empty();
}

bool isSentAs(const ComposerCommit& prompt, const runtime::SentPrompt& shape) {
  return prompt.text == shape.text && prompt.attachments.size() == shape.attachmentCount;
}

std::string joinedLines(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n" + second;
}

// Whether the draft still opens with `lead`, the prompts handed back to it, untouched.
bool opensWith(const std::string& draft, const std::vector<runtime::AttachmentDraft>& attachments,
               const ComposerCommit& lead) {
  if (lead.text.empty() && lead.attachments.empty()) return false;
  if (!draft.starts_with(lead.text)) return false;
  if (!lead.text.empty() && draft.size() > lead.text.size() && draft[lead.text.size()] != '\n') {
    return false;
  }
  return attachments.size() >= lead.attachments.size() &&
         std::equal(lead.attachments.begin(), lead.attachments.end(), attachments.begin(),
                    [](const auto& handed, const auto& shown) { return handed.id == shown.id; });
}

}  // namespace

WindowSession::WindowSession(Services services, AppDestination initialDestination)
    : services_(std::move(services)),
      destination_(std::move(initialDestination)),
      welcomeComposer_(unseededComposer()),
      self_(std::make_shared<WindowSession*>(this)) {}

void WindowSession::ensureCurrentDestinationLoaded() { navigate(destination_.value()); }

std::optional<std::string> WindowSession::provisionalTitle(
    const std::optional<std::string>& text,
    const std::vector<runtime::AttachmentDraft>& attachments) {
  const auto words = platform::collapseWhitespace(text.value_or(""));
  if (!words.empty()) {
    // Counted as a row shows them: characters that draw nothing are left out, and one letter
    // under a hundred thousand marks keeps only its first code points.
    return ShownTitle::startOf(words, kProvisionalTitleLength);
  }
  if (attachments.empty()) return std::nullopt;
  if (attachments.size() == 1) return "Attachment";
  return std::to_string(attachments.size()) + " attachments";
}

WindowSession::~WindowSession() {
  *self_ = nullptr;
  for (const auto& [id, watch] : promptWatches_) {
    watch.session->deliveredPrompt().unsubscribe(watch.deliveredToken);
    watch.session->refusedPrompt().unsubscribe(watch.refusedToken);
    watch.session->droppedPrompt().unsubscribe(watch.droppedToken);
  }
}

void WindowSession::navigate(const AppDestination& destination) {
  const auto& id = destination.activeSessionId();
  // The session already on screen is neither opened nor seeded again.
  if (id && destination == destination_.value() && session_ && session_->id() == *id) return;
  session_ = nullptr;
  startFailure_.set(std::nullopt);
  if (!id) {
    destination_.set(destination);
    return;
  }
  show(*id);
  destination_.set(destination);
  startShown({});
}

void WindowSession::goTo(const std::string& sessionId, runtime::SessionStartOptions options) {
  show(sessionId);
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

void WindowSession::show(const std::string& sessionId) {
  const auto& rows = services_.store->sessions().value();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& info) { return info.sessionId == sessionId; });
  if (row != rows.end() && !row->cwd.empty()) rememberWorkspace(row->cwd);
  session_ = services_.store->session(sessionId, services_.makeBindings);
  currentExtensionCommands_.set({});
  seedComposerIfNeeded(sessionId);
}

void WindowSession::rememberWorkspace(const std::string& cwd) {
  if (services_.preferences) {
    try {
      // Each session opened comes here. A write replaces the file and waits for the disk
      // twice, on the GUI thread, which a busy disk can hold up for long; the folder is most
      // often the one already remembered.
      if (services_.preferences->string(kLastActiveWorkspaceKey) != cwd) {
        services_.preferences->setString(kLastActiveWorkspaceKey, cwd);
      }
    } catch (const std::exception& failure) {
      AppLogger::error("WindowSession", std::string("last workspace not saved: ") + failure.what());
    }
  }
  services_.store->addWorkspace(cwd);
}

void WindowSession::seedComposerIfNeeded(const std::string& sessionId) {
  auto composer = composerOf(sessionId);
  const auto models = services_.availableModels ? services_.availableModels()
                                                : std::vector<runtime::AvailableModel>{};
  if (!isSeedable(*composer, models)) return;
  const auto& rows = services_.store->sessions().value();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& info) { return info.sessionId == sessionId; });
  if (row == rows.end()) return;
  const auto defaultModel =
      services_.defaultModel ? services_.defaultModel() : std::optional<runtime::ModelSelection>{};
  const auto selection = runtime::ComposerSelection::session(
      row->model, row->route, row->reasoning, row->sandboxMode, models, defaultModel);
  if (!composer->selectedModel().value()) {
    apply(*composer, selection);
    return;
  }
  // Seeded before: the session's stored model is its own and is kept even when the list does
  // not hold it (the pill then shows it as stored). Only a model the session never stored
  // follows the list; its level and mode are the session's choices and stay.
  if (selection.model) composer->setSelectedModel(selection.model);
}

void WindowSession::seedShownComposerIfNeeded() {
  if (const auto& id = destination_.value().activeSessionId()) seedComposerIfNeeded(*id);
}

void WindowSession::seedWelcomeComposerIfNeeded() {
  // A prompt typed before the models came keeps the composer as the user left it.
  if (!welcomeComposer_->draft().value().empty()) return;
  const auto models = services_.availableModels ? services_.availableModels()
                                                : std::vector<runtime::AvailableModel>{};
  if (!isSeedable(*welcomeComposer_, models)) return;
  const auto defaultModel =
      services_.defaultModel ? services_.defaultModel() : std::optional<runtime::ModelSelection>{};
  const auto selection = runtime::ComposerSelection::welcome(defaultModel, models);
  // Without models there is nothing to seed, and an unseeded composer is seeded when they come.
  if (!selection.model) return;
  if (!welcomeComposer_->selectedModel().value()) {
    apply(*welcomeComposer_, selection);
    return;
  }
  // A model that left the list (its key removed) would make a session that cannot run: the
  // next prompt goes with the model the list now offers. The sandbox choice stays.
  welcomeComposer_->setSelectedModel(selection.model);
  welcomeComposer_->setReasoning(selection.reasoning);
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
    sendPrompt(live, prompt, selection);
    return;
  }
  // The prompt goes back where it was typed, with the reason beside it; a failed start also
  // shows in the session's error with the retry beside it.
  restore(*composer, prompt);
  if (!live) {
    composer->setRefusal(std::string(kClosedWhileOpeningReason));
    return;
  }
  composer->setRefusal(live->error().value().value_or(std::string(kStartFailedReason)));
}

std::shared_ptr<TranscriptComposerState> WindowSession::composer() {
  const auto& id = destination_.value().activeSessionId();
  return id ? composerOf(*id) : welcomeComposer_;
}

std::shared_ptr<TranscriptComposerState> WindowSession::composerOf(const std::string& sessionId) {
  auto& composer = composers_[sessionId];
  if (!composer) composer = unseededComposer();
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
  // The session is made in the folder, so the folder comes first; a failure is the
  // session's to report.
  std::error_code ignored;
  std::filesystem::create_directories(cwd, ignored);
  // Creations refused from now on come back after one another, oldest first.
  refusedCreates_ = {};
  services_.store->create(
      cwd, selection, provisionalTitle(prompt.text, prompt.attachments),
      [self = self_, store = services_.store, composer, prompt,
       selection](const std::optional<std::string>& id) {
        if (!id) {
          if (*self != nullptr) {
            handBack(*composer, prompt, (*self)->refusedCreates_);
          } else {
            restore(*composer, prompt);
          }
          // Said beside the prompt too: the header shows it only while no app-wide problem
          // takes its place.
          const auto reason = store->error().value().value_or("create failed");
          composer->setRefusal(reason);
          if (*self != nullptr) (*self)->failure_.set(reason);
          return;
        }
        if (*self == nullptr) return;
        // A session made a moment ago has no history worth a loading state.
        (*self)->goTo(*id, runtime::SessionStartOptions{.initialText = prompt.text,
                                                        .initialAttachments = prompt.attachments,
                                                        .initialSelection = selection,
                                                        .skipHistoryLoad = true});
      });
}

void WindowSession::sendToSession(const std::shared_ptr<TranscriptComposerState>& composer,
                                  const ComposerCommit& prompt,
                                  const runtime::ComposerSelection& selection) {
  if (session_->isStarted().value()) {
    if (session_->isStreaming().value()) {
      queueFollowUp(composer, prompt);
    } else {
      sendPrompt(session_, prompt, selection);
    }
    return;
  }
  const auto& id = session_->id();
  if (heldPrompts_.contains(id)) {
    // One prompt waits per opening session; a second goes back to the composer with it.
    restore(*composer, prompt);
    composer->setRefusal(std::string(kStillOpeningReason));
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
    composer->setRefusal(startFailure_.value().value_or(std::string(kNotOpenReason)));
    return;
  }
  queueFollowUp(composer, prompt);
}

void WindowSession::queueFollowUp(const std::shared_ptr<TranscriptComposerState>& composer,
                                  const ComposerCommit& prompt) {
  watchPrompt(session_, prompt);
  composer->enqueueFollowUp(prompt.text, prompt.attachments);
  session_->sendFollowUp(prompt.text, prompt.attachments);
}

void WindowSession::sendPrompt(const std::shared_ptr<runtime::Session>& session,
                               const ComposerCommit& prompt,
                               const std::optional<runtime::ComposerSelection>& selection) {
  watchPrompt(session, prompt);
  session->send(prompt.text, prompt.attachments, selection);
}

void WindowSession::watchPrompt(const std::shared_ptr<runtime::Session>& session,
                                const ComposerCommit& prompt) {
  const auto& id = session->id();
  auto watch = promptWatches_.find(id);
  if (watch != promptWatches_.end() && watch->second.session != session) {
    // The session was stopped and opened anew: what was sent to the old one is settled.
    watch->second.session->deliveredPrompt().unsubscribe(watch->second.deliveredToken);
    watch->second.session->refusedPrompt().unsubscribe(watch->second.refusedToken);
    watch->second.session->droppedPrompt().unsubscribe(watch->second.droppedToken);
    promptWatches_.erase(watch);
    watch = promptWatches_.end();
  }
  if (watch == promptWatches_.end()) {
    // The watch goes with the window, which unsubscribes it; the callbacks check that it is
    // still there all the same.
    PromptWatch added{session, 0, 0, 0, {}, {}};
    added.deliveredToken = session->deliveredPrompt().subscribe(
        [self = self_, id](const std::vector<agent::AgentContent>& content) {
          if (*self != nullptr) (*self)->promptDelivered(id, content);
        });
    added.refusedToken =
        session->refusedPrompt().subscribe([self = self_, id](const runtime::SentPrompt& refused) {
          if (*self != nullptr) (*self)->promptRefused(id, refused);
        });
    added.droppedToken = session->droppedPrompt().subscribe(
        [self = self_, id](const runtime::DroppedPrompt& dropped) {
          if (*self != nullptr) (*self)->promptDropped(id, dropped);
        });
    watch = promptWatches_.emplace(id, std::move(added)).first;
  }
  watch->second.sent.push_back(prompt);
  // A prompt sent anew starts the draft afresh: later refusals no longer join those before.
  watch->second.handedBack = {};
}

void WindowSession::promptDelivered(const std::string& sessionId,
                                    const std::vector<agent::AgentContent>& content) {
  composerOf(sessionId)->removeQueuedFollowUp(content);
  auto& sent = promptWatches_.at(sessionId).sent;
  const auto delivered = runtime::SentPrompt::of(content);
  const auto match = std::find_if(sent.begin(), sent.end(),
                                  [&](const auto& prompt) { return isSentAs(prompt, delivered); });
  if (match != sent.end()) sent.erase(match);
}

void WindowSession::promptRefused(const std::string& sessionId,
                                  const runtime::SentPrompt& refused) {
  auto composer = handBackUnsent(sessionId, refused);
  if (!composer) return;
  // The session recorded why before it told of the refusal.
  const auto& diagnostic = promptWatches_.at(sessionId).session->runtimeDiagnostic().value();
  composer->setRefusal(diagnostic ? diagnostic->message : std::string("send failed"));
}

void WindowSession::promptDropped(const std::string& sessionId,
                                  const runtime::DroppedPrompt& dropped) {
  auto composer = handBackUnsent(sessionId, dropped.prompt);
  // A stop the person asked for failed nothing: the prompt comes back without a word.
  if (composer && dropped.reason) composer->setRefusal(*dropped.reason);
}

std::shared_ptr<TranscriptComposerState> WindowSession::handBackUnsent(
    const std::string& sessionId, const runtime::SentPrompt& unsent) {
  auto& watch = promptWatches_.at(sessionId);
  auto& sent = watch.sent;
  const auto match = std::find_if(sent.begin(), sent.end(),
                                  [&](const auto& prompt) { return isSentAs(prompt, unsent); });
  // A prompt another window sent goes back to that window's composer, not to this one.
  if (match == sent.end()) return nullptr;
  const auto prompt = *match;
  sent.erase(match);
  auto composer = composerOf(sessionId);
  composer->removeQueuedFollowUp(unsent.text, unsent.attachmentCount);
  handBack(*composer, prompt, watch.handedBack);
  return composer;
}

void WindowSession::handBack(TranscriptComposerState& composer, const ComposerCommit& prompt,
                             ComposerCommit& handedBack) {
  // Put back ahead of whatever was typed since, as a stop hands back the queued follow-ups:
  // nothing typed is lost, and nothing is there twice. Prompts refused one after another go
  // after those handed back before them while the draft still opens with those, so they read
  // oldest first.
  const auto& draft = composer.draft().value();
  const auto& attachments = composer.attachments().value();
  if (!opensWith(draft, attachments, handedBack)) handedBack = {};
  auto typed = draft.substr(handedBack.text.size());
  if (!handedBack.text.empty() && typed.starts_with('\n')) typed.erase(0, 1);
  handedBack.text = joinedLines(handedBack.text, prompt.text);
  const auto typedAttachments =
      attachments.begin() + static_cast<std::ptrdiff_t>(handedBack.attachments.size());
  handedBack.attachments.insert(handedBack.attachments.end(), prompt.attachments.begin(),
                                prompt.attachments.end());
  auto shownAttachments = handedBack.attachments;
  shownAttachments.insert(shownAttachments.end(), typedAttachments, attachments.end());
  composer.setDraft(joinedLines(handedBack.text, typed));
  composer.setAttachments(std::move(shownAttachments));
}

void WindowSession::abort() {
  // The prompts queued behind the turn are dropped with it; the session tells which, each as
  // it was sent, and they come back to the composer then.
  if (session_) session_->abort();
}

void WindowSession::runSlashCommand(const std::string& name, const std::string& args) {
  if (!destination_.value().activeSessionId() || !session_) {
    // The composer has let go of the line; it comes back with why nothing ran, for when
    // there is a session to run it in.
    const auto composer = this->composer();
    restore(*composer, ComposerCommit{"/" + name + (args.empty() ? "" : " " + args), {}});
    composer->setRefusal(destination_.value().activeSessionId()
                             ? std::string(kNotOpenReason)
                             : "There is no session here to run /" + name +
                                   " in yet. Send a prompt to start one, then run it.");
    return;
  }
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
