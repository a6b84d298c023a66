#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app_destination.hpp"
#include "app/core/transcript_composer_state.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::app {

class SessionStarts;

/// One main window's navigation: what it shows (the welcome screen or a session), the live
/// session it shows, and the road of a prompt from a composer to that session. Every change of
/// stored sessions goes through the store; starts go through the app's SessionStarts, so two
/// windows opening one session share its start. The welcome composer and the per-session
/// composers live as long as the window. Main thread only.
class WindowSession {
 public:
  struct Services {
    std::shared_ptr<runtime::SessionStore> store;
    SessionStarts* starts = nullptr;
    runtime::SessionStore::MakeBindings makeBindings;
    /// The choices of a new composer: model, reasoning and sandbox.
    std::function<std::shared_ptr<TranscriptComposerState>()> makeComposer;
  };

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

  /// Shows `destination`; a session is made live through the store and started.
  void navigate(const AppDestination& destination);
  /// Moves to a session and starts it with the first prompt.
  void goTo(const std::string& sessionId, runtime::SessionStartOptions options);
  /// Starts the shown session again after its start failed.
  void retryStart();

  /// The composer of what the window shows: the welcome one, or the shown session's own.
  [[nodiscard]] std::shared_ptr<TranscriptComposerState> composer();
  /// A prompt taken out of the shown composer: on the welcome screen it creates a session in
  /// `cwd` and sends it there; in a session it is sent, or held while the session opens. A
  /// prompt that cannot go out returns to the composer.
  void send(const std::string& cwd, ComposerCommit prompt, runtime::ComposerSelection selection);
  /// A prompt for after the running turn of the shown session: it waits in the composer's
  /// queue until the session takes it up. Dropped without a started session.
  void followUp(ComposerCommit prompt);
  /// Stops the shown session's running turn. The follow-ups queued behind it are dropped with
  /// it, so their texts go back to the composer's draft.
  void abort();
  /// A slash command typed in the shown session's composer; nothing on the welcome screen.
  void runSlashCommand(const std::string& name);

 private:
  void startShown(runtime::SessionStartOptions options);
  void afterStart(const std::string& sessionId, bool started);
  void sendToSession(const std::shared_ptr<TranscriptComposerState>& composer,
                     const ComposerCommit& prompt, const runtime::ComposerSelection& selection);
  [[nodiscard]] std::shared_ptr<TranscriptComposerState> composerOf(const std::string& sessionId);
  void queueFollowUp(const std::shared_ptr<TranscriptComposerState>& composer,
                     const ComposerCommit& prompt);
  static void restore(TranscriptComposerState& composer, const ComposerCommit& prompt);

  Services services_;
  runtime::Observable<AppDestination> destination_;
  runtime::Observable<std::optional<std::string>> failure_;
  runtime::Observable<std::optional<std::string>> startFailure_;
  std::shared_ptr<runtime::Session> session_;
  std::shared_ptr<TranscriptComposerState> welcomeComposer_;
  std::map<std::string, std::shared_ptr<TranscriptComposerState>> composers_;
  /// Prompts typed while their session was opening, waiting for the start's end.
  struct HeldPrompt {
    ComposerCommit prompt;
    std::optional<runtime::ComposerSelection> selection;
  };
  std::map<std::string, HeldPrompt> heldPrompts_;
  /// Per session with queued follow-ups: what takes each one off its queue once delivered.
  struct DeliveryWatch {
    std::shared_ptr<runtime::Session> session;
    uint64_t token = 0;
  };
  std::map<std::string, DeliveryWatch> deliveryWatches_;
  /// Lets callbacks that outlive the window see that it is gone.
  std::shared_ptr<WindowSession*> self_;
};

}  // namespace brivel::app
