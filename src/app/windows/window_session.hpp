#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_destination.hpp"
#include "app/core/transcript_composer_state.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/sessions/dropped_prompt.hpp"
#include "app_runtime/sessions/sent_prompt.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/sessions/slash_command.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {
class Preferences;
}

namespace brivel::app {

class SessionStarts;

/// One main window's navigation: what it shows (the welcome screen or a session), the live
/// session it shows, and the road of a prompt from a composer to that session. Every change of
/// stored sessions goes through the store; starts go through the app's SessionStarts, so two
/// windows opening one session share its start. The welcome composer and the per-session
/// composers live as long as the window. A composer starts with no model and is seeded with
/// the stored choices of its session (the welcome one with the app's default) once there are
/// models to seed it from. A composer with a listed model is never seeded again; one whose
/// model left the list is, while nothing typed waits in it. Main thread only.
class WindowSession {
 public:
  struct Services {
    std::shared_ptr<runtime::SessionStore> store;
    SessionStarts* starts = nullptr;
    runtime::SessionStore::MakeBindings makeBindings;
    /// The catalogue's models and its default model (none when it has none), read whenever a
    /// composer is seeded.
    std::function<std::vector<runtime::AvailableModel>()> availableModels;
    std::function<std::optional<runtime::ModelSelection>()> defaultModel;
    /// Where the last workspace opened in any window is remembered; none remembers nothing.
    std::shared_ptr<runtime::Preferences> preferences;
  };

  /// The preference that holds the folder of the session most recently opened in any window.
  static constexpr const char* kLastActiveWorkspaceKey = "welcome.lastActiveWorkspace";

  /// Opens nothing yet: a session destination is opened by ensureCurrentDestinationLoaded().
  explicit WindowSession(Services services,
                         AppDestination initialDestination = AppDestination::welcome());
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  [[nodiscard]] const runtime::Observable<AppDestination>& destination() const noexcept {
    return destination_;
  }
  /// The live session shown, none on the welcome screen.
  [[nodiscard]] const std::shared_ptr<runtime::Session>& session() const noexcept {
    return session_;
  }
  /// Why the last prompt could not go out (the store's create failure); cleared by the next.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& failure() const noexcept {
    return failure_;
  }

  /// Why the last start of the shown session failed; cleared when it is started again and
  /// when the window shows something else.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& startFailure()
      const noexcept {
    return startFailure_;
  }

  /// The slash commands the shown session offers beyond the built-in ones; emptied each time
  /// the window goes to a session.
  [[nodiscard]] const runtime::Observable<std::vector<runtime::SlashCommand>>&
  currentExtensionCommands() const noexcept {
    return currentExtensionCommands_;
  }

  /// The title of a session made from its first prompt: the words joined by single spaces
  /// and cut to 72 user-perceived characters; without words "Attachment" or "<n> attachments";
  /// none without either.
  [[nodiscard]] static std::optional<std::string> provisionalTitle(
      const std::optional<std::string>& text,
      const std::vector<runtime::AttachmentDraft>& attachments);

  /// Opens the destination the window was made for: a session is made live, its composer
  /// seeded and the session started. The app calls it once the window shows that destination's
  /// composer, so a model the opening seeds is stored like a pick.
  void ensureCurrentDestinationLoaded();
  /// Shows `destination`; a session is made live through the store and started. The session
  /// already shown is left as it is.
  void navigate(const AppDestination& destination);
  /// Moves to a session and starts it with the first prompt.
  void goTo(const std::string& sessionId, runtime::SessionStartOptions options);
  /// Starts the shown session again after its start failed.
  void retryStart();

  /// The composer of what the window shows: the welcome one, or the shown session's own.
  [[nodiscard]] std::shared_ptr<TranscriptComposerState> composer();
  /// Gives the welcome composer the app's default model (else the first model), that model's
  /// reasoning default and full access, unless it holds a draft or a model the list holds; a
  /// model that left the list is replaced with the same choice, the sandbox mode kept. The
  /// app calls it once the window's composer is shown, whenever the models change and each
  /// time the window comes back to the welcome screen.
  void seedWelcomeComposerIfNeeded();
  /// Seeds the shown session's composer from its stored choices if it has no model yet, or
  /// one the list no longer holds and no draft; for when its row or the models arrive after
  /// the window went there, or the models change.
  void seedShownComposerIfNeeded();
  /// A prompt taken out of the shown composer: on the welcome screen it creates a session in
  /// `cwd` and sends it there; in a session it is sent, or held while the session opens. A
  /// prompt that cannot go out, wherever it is refused, returns to the composer with the
  /// reason beside it.
  void send(const std::string& cwd, ComposerCommit prompt, runtime::ComposerSelection selection);
  /// A prompt for after the running turn of the shown session: it waits in the composer's
  /// queue until the session takes it up. Without a started session it returns to the
  /// composer, with the reason beside it.
  void followUp(ComposerCommit prompt);
  /// Stops the shown session's running turn. The prompts queued behind it are dropped with
  /// it and come back to the composer's draft, each as it was sent, once the session has
  /// dropped them.
  void abort();
  /// A slash command typed in the shown session's composer, with the text after its name.
  /// Where no session is there to run it (the welcome screen, a session still opening), the
  /// line comes back to the composer with the reason.
  void runSlashCommand(const std::string& name, const std::string& args = {});

 private:
  /// Makes `sessionId` the shown session: its workspace remembered, no extension commands,
  /// its composer seeded.
  void show(const std::string& sessionId);
  void seedComposerIfNeeded(const std::string& sessionId);
  void rememberWorkspace(const std::string& cwd);
  void startShown(runtime::SessionStartOptions options);
  void afterStart(const std::string& sessionId, bool started);
  void sendToSession(const std::shared_ptr<TranscriptComposerState>& composer,
                     const ComposerCommit& prompt, const runtime::ComposerSelection& selection);
  [[nodiscard]] std::shared_ptr<TranscriptComposerState> composerOf(const std::string& sessionId);
  void queueFollowUp(const std::shared_ptr<TranscriptComposerState>& composer,
                     const ComposerCommit& prompt);
  /// Sends `prompt` to `session`, which this window shows or showed, and keeps it until the
  /// session takes it up or refuses it.
  void sendPrompt(const std::shared_ptr<runtime::Session>& session, const ComposerCommit& prompt,
                  const std::optional<runtime::ComposerSelection>& selection);
  /// Keeps `prompt` among those sent to `session` and not yet taken up.
  void watchPrompt(const std::shared_ptr<runtime::Session>& session, const ComposerCommit& prompt);
  void promptDelivered(const std::string& sessionId,
                       const std::vector<agent::AgentContent>& content);
  void promptRefused(const std::string& sessionId, const runtime::SentPrompt& refused);
  void promptDropped(const std::string& sessionId, const runtime::DroppedPrompt& dropped);
  /// Takes `unsent` off the prompts this window sent to `sessionId` and hands it back to that
  /// session's composer, which it returns; none when another window sent it.
  std::shared_ptr<TranscriptComposerState> handBackUnsent(const std::string& sessionId,
                                                          const runtime::SentPrompt& unsent);
  static void restore(TranscriptComposerState& composer, const ComposerCommit& prompt);
  /// Puts a refused prompt back into `composer`: after `handedBack`, the prompts refused before
  /// it since the last send, while the draft still opens with them, else ahead of the draft.
  /// `handedBack` then holds this one too.
  static void handBack(TranscriptComposerState& composer, const ComposerCommit& prompt,
                       ComposerCommit& handedBack);

  Services services_;
  runtime::Observable<AppDestination> destination_;
  runtime::Observable<std::optional<std::string>> failure_;
  runtime::Observable<std::optional<std::string>> startFailure_;
  runtime::Observable<std::vector<runtime::SlashCommand>> currentExtensionCommands_;
  std::shared_ptr<runtime::Session> session_;
  std::shared_ptr<TranscriptComposerState> welcomeComposer_;
  std::map<std::string, std::shared_ptr<TranscriptComposerState>> composers_;
  /// Prompts typed while their session was opening, waiting for the start's end.
  struct HeldPrompt {
    ComposerCommit prompt;
    std::optional<runtime::ComposerSelection> selection;
  };
  std::map<std::string, HeldPrompt> heldPrompts_;
  /// What the creations refused since the last one began put back into the welcome composer.
  ComposerCommit refusedCreates_;
  /// Per session this window sent prompts to: those not yet taken up, oldest first, and the
  /// subscriptions that take each one off once delivered, or hand it back to its composer once
  /// refused.
  struct PromptWatch {
    std::shared_ptr<runtime::Session> session;
    uint64_t deliveredToken = 0;
    uint64_t refusedToken = 0;
    uint64_t droppedToken = 0;
    std::deque<ComposerCommit> sent;
    /// What refusals since the last send put back at the head of the composer's draft.
    ComposerCommit handedBack;
  };
  std::map<std::string, PromptWatch> promptWatches_;
  /// Lets callbacks that outlive the window see that it is gone.
  std::shared_ptr<WindowSession*> self_;
};

}  // namespace brivel::app
