#pragma once

#include <optional>
#include <string>

#include "app_runtime/sessions/sent_prompt.hpp"

namespace brivel::runtime {

/// A prompt that waited behind the running turn and was dropped before it became one: by a
/// stop the person asked for (no reason, as nothing failed), or because the session was closed
/// or its agent restarted (the reason, worded for a person). A plain value.
struct DroppedPrompt {
  SentPrompt prompt;
  std::optional<std::string> reason;

  bool operator==(const DroppedPrompt&) const = default;
};

}  // namespace brivel::runtime
