/*
 * Edits the state behind one composer. Changes to a list copy the current value, alter the copy
 * and publish it, whereas whole values go through set. A follow-up enters the queue with its text
 * and attachment count and leaves when the same pair is asked for, so its id plays no part in the
 * match.
 */
#include "app/core/transcript_composer_state.hpp"

#include <algorithm>
#include <cctype>

#include "agent/messages/agent_content.hpp"
#include "platform/uuid.hpp"

namespace brivel::app {

TranscriptComposerState::TranscriptComposerState(std::optional<runtime::ModelSelection> selectedModel,
                                                 agent::ReasoningLevel reasoning,
                                                 runtime::SandboxMode sandboxMode)
    : selectedModel_(std::move(selectedModel)), reasoning_(reasoning), sandboxMode_(sandboxMode) {}

void TranscriptComposerState::setDraft(std::string draft) { draft_.set(std::move(draft)); }

void TranscriptComposerState::setSelectedModel(std::optional<runtime::ModelSelection> model) {
  // Compared before the new model is stored, since afterwards the two would be equal. Choosing the
  // same model again keeps the level.
  if (model != selectedModel_.value()) levelOfferedAfterOff_.reset();
  selectedModel_.set(std::move(model));
}

void TranscriptComposerState::appendAttachment(runtime::AttachmentDraft attachment) {
  auto attachments = attachments_.value();
  attachments.push_back(std::move(attachment));
  attachments_.publish(std::move(attachments));
}

void TranscriptComposerState::removeAttachment(std::string_view id) {
  auto attachments = attachments_.value();
  std::erase_if(attachments, [id](const runtime::AttachmentDraft& draft) { return draft.id == id; });
  // Published even when no draft had the id.
  attachments_.publish(std::move(attachments));
}

ComposerCommit TranscriptComposerState::commit() {
  // Copied out first, because the lines below empty both sources.
  ComposerCommit committed{draft_.value(), attachments_.value()};
  draft_.set({});
  attachments_.set({});
  refusal_.set(std::nullopt);
  return committed;
}

void TranscriptComposerState::enqueueFollowUp(
    std::string text, const std::vector<runtime::AttachmentDraft>& attachments) {
  auto id = platform::newUuidV4();
  // The unsigned char parameter keeps the argument within the range toupper accepts.
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto queued = queuedFollowUps_.value();
  queued.push_back({std::move(id), std::move(text), attachments.size()});
  queuedFollowUps_.publish(std::move(queued));
}

void TranscriptComposerState::removeQueuedFollowUp(const std::vector<agent::AgentContent>& content) {
  std::string text;
  std::size_t attachmentCount = 0;
  for (const auto& item : content) {
    if (const auto* part = item.textIf()) {
      text += *part;
    } else {
      // Whatever holds no text counts as an attachment: "a", an image, then "b" give the text "ab"
      // and a count of 1.
      ++attachmentCount;
    }
  }
  removeQueuedFollowUp(text, attachmentCount);
}

void TranscriptComposerState::removeQueuedFollowUp(std::string_view text,
                                                   std::size_t attachmentCount) {
  auto queued = queuedFollowUps_.value();
  // Entries are appended at the back, so the first match is the oldest; of two equal entries, one
  // call removes one.
  const auto match = std::find_if(queued.begin(), queued.end(), [&](const auto& message) {
    return message.text == text && message.attachmentCount == attachmentCount;
  });
  if (match == queued.end()) return;
  queued.erase(match);
  queuedFollowUps_.publish(std::move(queued));
}

}  // namespace brivel::app
