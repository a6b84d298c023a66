#pragma once

#include <cstddef>
#include <string>

namespace brivel::app {

/// One follow-up waiting for the agent to pick it up, as the queued strip shows it: the text
/// as sent and how many attachments went with it. A plain value.
struct QueuedComposerStripMessage {
  /// An upper-case canonical UUID text.
  std::string id;
  std::string text;
  std::size_t attachmentCount = 0;

  bool operator==(const QueuedComposerStripMessage&) const = default;
};

/// The strip's one-line preview: the trimmed text, else "1 attachment" or "<n> attachments".
[[nodiscard]] std::string queuedPreviewText(const QueuedComposerStripMessage& message);

}  // namespace brivel::app
