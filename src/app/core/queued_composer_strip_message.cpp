/*
 * Labels a queued follow-up by its text, or by its attachment count when the text is blank; a
 * count of zero takes the plural.
 */
#include "app/core/queued_composer_strip_message.hpp"

#include "platform/unicode_text.hpp"

namespace brivel::app {

std::string queuedPreviewText(const QueuedComposerStripMessage& message) {
  const auto trimmed = platform::trimWhitespace(message.text);
  if (!trimmed.empty()) return std::string(trimmed);
  if (message.attachmentCount == 1) return "1 attachment";
  return std::to_string(message.attachmentCount) + " attachments";
}

}  // namespace brivel::app
