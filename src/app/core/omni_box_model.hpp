#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "app/core/composer_primary_action_mode.hpp"
#include "app/core/transcript_composer_state.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/sessions/slash_command.hpp"

namespace brivel::runtime {
class Preferences;
}

namespace brivel::app {

/// What the composer's owner gives it. The callbacks run synchronously on the main thread,
/// after the composer state has been emptied; an empty `onSlashCommand` sends slash lines as
/// prompts, an empty `onFollowUp` queues nothing.
struct OmniBoxInputs {
  bool isStreaming = false;
  bool isEnabled = true;
  std::vector<runtime::AvailableModel> availableModels;
  std::string placeholder;
  std::vector<runtime::SlashCommand> slashCommands;
  /// Whether commands can be confined on this machine; "Sandbox" is offered only then. Asked
  /// only when the choices are shown: finding out may start a process. None offers no sandbox.
  std::function<bool()> canConfineCommands;
  std::function<void(std::string text, runtime::ComposerSelection selection,
                     std::vector<runtime::AttachmentDraft> attachments)>
      onSend;
  std::function<void()> onAbort;
  std::function<void(std::string name, std::string args)> onSlashCommand;
  std::function<void(std::string text, std::vector<runtime::AttachmentDraft> attachments)> onFollowUp;
  /// Opens the settings on their providers tab; without it the model picker offers no way there.
  std::function<void()> onManageProviders;
  /// Where the favourite models are kept, shared by every composer and run; without it they
  /// live as long as the composer.
  std::shared_ptr<runtime::Preferences> preferences;
};

/// The composer's rules without its widgets: what can be sent and how, the primary button,
/// slash suggestions, the selectors' values, the attach rule and the attachment error line.
/// Owned by the composer view; main thread only. It reads the composer state afresh for every
/// answer and stores only the view's own state (highlight, open selector, Shift, error).
class OmniBoxModel {
 public:
  enum class BlockState { ready, noModels };
  enum class SelectorKind { model, wallet, reasoning, sandbox };

  OmniBoxModel(std::shared_ptr<TranscriptComposerState> composer, OmniBoxInputs inputs);

  [[nodiscard]] TranscriptComposerState& composer() const noexcept { return *composer_; }
  [[nodiscard]] const std::shared_ptr<TranscriptComposerState>& sharedComposer() const noexcept {
    return composer_;
  }
  [[nodiscard]] const OmniBoxInputs& inputs() const noexcept { return inputs_; }
  void setStreaming(bool isStreaming) { inputs_.isStreaming = isStreaming; }
  void setEnabled(bool isEnabled) { inputs_.isEnabled = isEnabled; }
  void setAvailableModels(std::vector<runtime::AvailableModel> models);

  [[nodiscard]] BlockState blockState() const noexcept;
  [[nodiscard]] bool hasSubmittableContent() const;
  [[nodiscard]] bool canSend() const;
  [[nodiscard]] std::string composerPlaceholder() const;
  [[nodiscard]] ComposerPrimaryActionMode actionMode() const;
  [[nodiscard]] std::string_view actionButtonHelp() const { return composerActionHelp(actionMode(), shiftHeld_); }
  void setShiftHeld(bool held) noexcept { shiftHeld_ = held; }

  /// Return in the editor: a slash command, a follow-up while streaming, or a new prompt.
  void handleSend();
  void handleFollowUp();
  /// A click on the primary button, by its mode.
  void clickPrimaryAction();

  /// The commands matching the slash word being typed, in the given order.
  [[nodiscard]] std::vector<runtime::SlashCommand> slashSuggestions() const;
  [[nodiscard]] int slashSelectedIndex() const noexcept { return slashSelectedIndex_; }
  /// Brings the highlight back to the first entry when the number of suggestions changed
  /// since the last call; the view calls it after every draft change.
  void noteSuggestionCount(std::size_t count);
  void moveSlashSelection(int step);
  /// Takes the highlighted suggestion; false when there is none to take.
  bool confirmSelectedSlashSuggestion();
  /// "/name " and a focus request for a command with arguments; "/name" sent at once otherwise.
  void pickSlashSuggestion(const runtime::SlashCommand& command);
  /// Whether a pick asked for the editor's focus since the last call.
  [[nodiscard]] bool takeFocusRequest() noexcept { return std::exchange(focusRequested_, false); }

  /// The first available model that the selection names; null when none does.
  [[nodiscard]] const runtime::AvailableModel* selectedAvailableModel() const;
  /// The model pill's text, naming the model the next send uses: the selected model; a chosen
  /// model the list does not hold by its label on another route, else by its stored id; without
  /// a choice the first model; "Select model" without models, when nothing can be sent.
  [[nodiscard]] std::string modelPillLabel() const;
  [[nodiscard]] bool canAttach() const;
  [[nodiscard]] std::string attachButtonHelp() const;
  /// The levels the model the next send uses offers, the catalogue's for its id on any
  /// route. A chosen model the list does not hold offers off and the level it holds, which
  /// the session sends with it.
  [[nodiscard]] std::vector<agent::ReasoningLevel> reasoningOptions() const;
  [[nodiscard]] std::vector<runtime::SandboxMode> sandboxOptions() const;
  /// A level the selected model (or its id on another route) does not offer becomes off; a
  /// selected model missing from the list leaves the level as it is. A stored "Sandbox" is
  /// kept even where it is not offered: quietly widening a session's rights would be worse.
  void normalizeReasoningForSelectedModel();

  [[nodiscard]] std::optional<SelectorKind> openSelector() const noexcept { return openSelector_; }
  /// Opens the selector of `kind`, closing any other, or closes it when it is the open one.
  void toggleSelector(SelectorKind kind);
  void closeSelector() noexcept { openSelector_.reset(); }
  /// A pick in the model picker: on `route` when given; without one the chosen model keeps
  /// its current route and another model takes its own. Sets the default effort where the
  /// level is off or not offered, and closes the picker.
  void chooseModel(const runtime::AvailableModel& model, const std::optional<runtime::RouteOption>& route);
  /// The route a model is reached by under `selection`: the selected one when it names this
  /// model and one of its routes, else the model's active route.
  [[nodiscard]] static runtime::RouteOption walletRoute(
      const runtime::AvailableModel& model,
      const std::optional<runtime::ModelSelection>& selection);
  /// The route pill's route: of the selected model; for a chosen model the list does not hold,
  /// its stored route as any listed model offers it, else none; without a choice the first
  /// model's; none without models.
  [[nodiscard]] std::optional<runtime::RouteOption> modelPillRoute() const;
  /// The routes the route pill offers: the selected model's, else the first model's.
  [[nodiscard]] std::vector<runtime::RouteOption> walletPopoverRoutes() const;
  /// A pick in the route popover: the selected model (else the first, with its default
  /// effort) on `route`; closes the popover.
  void chooseRoute(const runtime::RouteOption& route);
  /// Read afresh from the preferences at every call, so a star set in another window shows.
  [[nodiscard]] std::vector<std::string> favoriteModelKeys() const;
  /// Stars an unstarred model (newest first, the oldest falling off past the limit) or unstars it.
  void toggleFavoriteModel(const runtime::AvailableModel& model);
  void chooseReasoning(agent::ReasoningLevel level);
  void chooseSandboxMode(runtime::SandboxMode mode);
  [[nodiscard]] bool isReasoningPillActive() const;
  [[nodiscard]] bool isSandboxPillActive() const;

  [[nodiscard]] const std::optional<std::string>& attachmentError() const noexcept {
    return attachmentError_;
  }
  /// Shows `text`; the returned ticket clears it later, unless a later failure replaced it.
  [[nodiscard]] std::uint64_t showAttachmentError(std::string text);
  void expireAttachmentError(std::uint64_t ticket);
  /// A successful intake clears any shown failure.
  void noteAttachmentAdded() { attachmentError_.reset(); }

 private:
  [[nodiscard]] runtime::ComposerSelection currentSelection() const;
  /// The selected model, else the listed model of the same id on another route; null when the
  /// list holds neither.
  [[nodiscard]] const runtime::AvailableModel* modelOfSelectedId() const;

  std::shared_ptr<TranscriptComposerState> composer_;
  OmniBoxInputs inputs_;
  int slashSelectedIndex_ = 0;
  std::size_t lastSuggestionCount_ = 0;
  bool focusRequested_ = false;
  bool shiftHeld_ = false;
  std::optional<SelectorKind> openSelector_;
  void selectDefaultReasoningIfNeeded(const runtime::AvailableModel& model);

  // Used only without preferences.
  std::vector<std::string> favoriteKeys_;
  std::optional<std::string> attachmentError_;
  std::uint64_t attachmentErrorTicket_ = 0;
};

}  // namespace brivel::app
