#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "app/core/queued_composer_strip_message.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/sandbox_mode.hpp"
#include "app_runtime/sessions/attachment_draft.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::agent {
class AgentContent;
}

namespace brivel::app {

/// What `TranscriptComposerState::commit` hands over: the draft as typed and the attachments
/// in the order they were added.
struct ComposerCommit {
  std::string text;
  std::vector<runtime::AttachmentDraft> attachments;

  bool operator==(const ComposerCommit&) const = default;
};

/// The model behind one composer: the draft, its attachments, the follow-ups waiting for the
/// agent and the choices for the next prompt. One per session and window, plus one per welcome
/// screen; held by shared_ptr so an image that finishes loading lands in the composer it was
/// added to even after the window moved on. Main thread only.
///
/// Assigning a whole value notifies only when it differs; a change in place (append, remove)
/// always notifies. Only the composer observes the draft, so typing costs nothing elsewhere.
class TranscriptComposerState {
 public:
  explicit TranscriptComposerState(std::optional<runtime::ModelSelection> selectedModel,
                                   agent::ReasoningLevel reasoning = agent::ReasoningLevel::medium,
                                   runtime::SandboxMode sandboxMode = runtime::SandboxMode::fullAccess);

  TranscriptComposerState(const TranscriptComposerState&) = delete;
  TranscriptComposerState& operator=(const TranscriptComposerState&) = delete;

  [[nodiscard]] const runtime::Observable<std::string>& draft() const noexcept { return draft_; }
  void setDraft(std::string draft);

  [[nodiscard]] const runtime::Observable<std::vector<runtime::AttachmentDraft>>& attachments()
      const noexcept {
    return attachments_;
  }
  void setAttachments(std::vector<runtime::AttachmentDraft> attachments) {
    attachments_.set(std::move(attachments));
  }
  void appendAttachment(runtime::AttachmentDraft attachment);
  /// Removes every draft with `id`, keeping the others in order.
  void removeAttachment(std::string_view id);

  [[nodiscard]] const runtime::Observable<std::vector<QueuedComposerStripMessage>>&
  queuedFollowUps() const noexcept {
    return queuedFollowUps_;
  }

  [[nodiscard]] const runtime::Observable<std::optional<runtime::ModelSelection>>& selectedModel()
      const noexcept {
    return selectedModel_;
  }
  /// Another model forgets the level kept by `keepLevelOfferedAfterOff`.
  void setSelectedModel(std::optional<runtime::ModelSelection> model);
  [[nodiscard]] const runtime::Observable<agent::ReasoningLevel>& reasoning() const noexcept {
    return reasoning_;
  }
  void setReasoning(agent::ReasoningLevel level) { reasoning_.set(level); }
  /// The level a model the catalogue does not list had before the user turned reasoning off:
  /// its menu knows no other level, so it keeps offering this one while the model stays chosen.
  [[nodiscard]] std::optional<agent::ReasoningLevel> levelOfferedAfterOff() const noexcept {
    return levelOfferedAfterOff_;
  }
  void keepLevelOfferedAfterOff(agent::ReasoningLevel level) { levelOfferedAfterOff_ = level; }
  [[nodiscard]] const runtime::Observable<runtime::SandboxMode>& sandboxMode() const noexcept {
    return sandboxMode_;
  }
  void setSandboxMode(runtime::SandboxMode mode) { sandboxMode_.set(mode); }

  /// Why the last prompt handed back to this composer could not go out (the engine's own
  /// words); none before, and again once the next prompt is committed.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& refusal() const noexcept {
    return refusal_;
  }
  void setRefusal(std::optional<std::string> reason) { refusal_.set(std::move(reason)); }

  /// Hands over the draft and attachments untouched and empties both, and forgets the last
  /// refusal; the queue and the choices stay for the next prompt.
  [[nodiscard]] ComposerCommit commit();
  /// Appends an entry with a fresh id, the text unchanged and the attachments' count.
  void enqueueFollowUp(std::string text, const std::vector<runtime::AttachmentDraft>& attachments);
  /// Removes the oldest entry whose text equals the content's texts joined without separator
  /// and whose count equals its number of non-text items; nothing happens without a match.
  void removeQueuedFollowUp(const std::vector<agent::AgentContent>& content);
  /// Removes the oldest entry with `text` and `attachmentCount`; nothing without a match.
  void removeQueuedFollowUp(std::string_view text, std::size_t attachmentCount);

 private:
  runtime::Observable<std::string> draft_;
  runtime::Observable<std::vector<runtime::AttachmentDraft>> attachments_;
  runtime::Observable<std::vector<QueuedComposerStripMessage>> queuedFollowUps_;
  runtime::Observable<std::optional<runtime::ModelSelection>> selectedModel_;
  runtime::Observable<agent::ReasoningLevel> reasoning_;
  std::optional<agent::ReasoningLevel> levelOfferedAfterOff_;
  runtime::Observable<runtime::SandboxMode> sandboxMode_;
  runtime::Observable<std::optional<std::string>> refusal_;
};

}  // namespace brivel::app
