/*
 * Reduces a prompt's content to a comparable value in one pass: "a", a non-text item and "b" give
 * "ab" and one attachment.
 */
#include "app_runtime/sessions/sent_prompt.hpp"

#include "agent/messages/agent_content.hpp"

namespace brivel::runtime {

SentPrompt SentPrompt::of(const std::vector<agent::AgentContent>& content) {
  SentPrompt prompt;
  for (const auto& item : content) {
    if (const auto* text = item.textIf()) {
      prompt.text += *text;
    } else {
      ++prompt.attachmentCount;
    }
  }
  return prompt;
}

}  // namespace brivel::runtime
