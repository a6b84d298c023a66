#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brivel::agent {
class AgentContent;
}  // namespace brivel::agent

namespace brivel::runtime {

/// A prompt as a window tells it among those it sent: its text and the number of items sent
/// beside it (its attachments). A plain value.
struct SentPrompt {
  std::string text;
  std::size_t attachmentCount = 0;

  /// The prompt `content` holds: its texts joined without separator, and its other items
  /// counted.
  [[nodiscard]] static SentPrompt of(const std::vector<agent::AgentContent>& content);

  bool operator==(const SentPrompt&) const = default;
};

}  // namespace brivel::runtime
