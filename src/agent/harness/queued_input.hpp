#pragma once

#include <future>
#include <memory>
#include <optional>

#include "agent/harness/harness_input.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::agent {

/// One entry of a harness's input queue: what to run, and the promise of the caller that
/// waits for its outcome (none when nobody waits). The promise is fulfilled exactly once: by
/// the harness's worker when the entry has run, or with a cancellation when an abort drops the
/// entry. Private to the harness.
struct QueuedInput {
  HarnessInput input;
  std::shared_ptr<std::promise<AssistantMessage>> waiter;
};

}  // namespace brivel::agent
