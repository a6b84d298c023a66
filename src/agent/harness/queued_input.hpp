#pragma once

#include <functional>
#include <future>
#include <memory>
#include <variant>

#include "agent/compaction/compaction_result.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/harness_input.hpp"
#include "agent/io/command_delivery.hpp"
#include "agent/io/compact_request.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::agent {

/// One entry of a harness's input queue: a turn's input or a compaction request, and the
/// promise of the caller that waits for its outcome (none when nobody waits; at most the one
/// that matches the item). A promise is fulfilled exactly once: by the harness's worker when
/// the entry has run, or with a cancellation when an abort drops the entry. Private to the
/// harness.
struct QueuedInput {
  std::variant<HarnessInput, CompactRequest> item;
  std::shared_ptr<std::promise<AssistantMessage>> answerWaiter{};
  std::shared_ptr<std::promise<CompactionResult>> compactionWaiter{};
  /// How a turn's input that nobody waits for was given: the failure a client is then told of
  /// names it.
  CommandDelivery delivery = CommandDelivery::enqueue;
  /// For a caller that does not wait but must learn that its input never ran (a client that
  /// gives an unsent prompt back to whoever typed it). Called once, without the harness's
  /// lock held, on the thread that drops the entry.
  std::function<void()> onDropped{};

  /// Tells the waiting caller, if any, that the entry will not run.
  void cancel() const {
    const auto cancelled = std::make_exception_ptr(AgentError::cancelled());
    if (answerWaiter) answerWaiter->set_exception(cancelled);
    if (compactionWaiter) compactionWaiter->set_exception(cancelled);
    if (onDropped) onDropped();
  }
};

}  // namespace brivel::agent
