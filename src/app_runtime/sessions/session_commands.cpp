#include "app_runtime/sessions/session.hpp"

#include <chrono>
#include <utility>

#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/io/agent_command.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/command_delivery.hpp"
#include "agent/io/public_failure.hpp"
#include "app_runtime/sessions/failure_wording.hpp"
#include "app_runtime/sessions/prompt_content.hpp"
#include "app_runtime/sessions/reader_fence.hpp"
#include "app_runtime/sessions/sandbox_mode_env.hpp"
#include "app_runtime/support/background_queue.hpp"

// The commands of a Session: each is resolved on the main thread and run on the strand.
namespace brivel::runtime {
namespace {

using agent::AgentCommand;
using agent::CommandDelivery;

// How often a compaction waiter looks whether its session is going away.
constexpr auto kCompactionPoll = std::chrono::milliseconds(100);

std::vector<agent::ContentBlock> contentParts(const std::vector<AttachmentDraft>& drafts) {
  std::vector<agent::ContentBlock> blocks;
  blocks.reserve(drafts.size());
  for (const auto& draft : drafts) blocks.push_back(draft.contentPart());
  return blocks;
}

}  // namespace

std::optional<Session::ResolvedSelection> Session::resolveSelection(
    const std::optional<ComposerSelection>& selection) const {
  if (!selection) return std::nullopt;
  ResolvedSelection resolved;
  resolved.sandboxMode = selection->sandboxMode;
  resolved.reasoning = selection->reasoning;
  if (selection->model) resolved.model = models_.resolve(*selection->model, selection->reasoning);
  return resolved;
}

agent::AgentHarness& Session::requireHarness() const {
  if (!installed_) throw agent::AgentError::internalError("No active session");
  return *installed_;
}

void Session::applySelectionOnStrand(const std::optional<ResolvedSelection>& selection) {
  if (!selection) return;
  if (selection->sandboxMode == SandboxMode::sandbox &&
      !agent::PosixExecutionEnv::canConfineCommands()) {
    throw agent::AgentFailure::invalidCommand(SandboxModeEnv::kUnavailableMessage);
  }
  if (selection->sandboxMode == SandboxMode::sandbox) {
    if (auto refusal = env_->sandboxRefusal()) {
      throw agent::AgentFailure::invalidCommand(std::move(*refusal));
    }
  }
  auto& harness = requireHarness();
  env_->setMode(selection->sandboxMode);
  postToSelf([mode = selection->sandboxMode](Session& self) { self.sandboxMode_.set(mode); });
  if (selection->model) {
    harness.dispatch(AgentCommand::setModel(*selection->model), CommandDelivery::enqueue);
  }
  harness.dispatch(AgentCommand::setReasoning(selection->reasoning), CommandDelivery::enqueue);
}

void Session::runCommand(std::string action, std::function<void()> work) {
  strand_->post([this, action = std::move(action), work = std::move(work)] {
    try {
      work();
    } catch (...) {
      postFailure(std::current_exception(), action);
    }
  });
}

void Session::dispatchPromptLater(std::string action, std::string text,
                                  std::vector<agent::ContentBlock> blocks,
                                  std::optional<ResolvedSelection> selection) {
  strand_->post([this, action = std::move(action), text = std::move(text),
                 blocks = std::move(blocks), selection = std::move(selection)] {
    try {
      applySelectionOnStrand(selection);
      auto& harness = requireHarness();
      harness.enqueuePrompt(AgentCommand::Prompt{promptContent(text, blocks)},
                            dropNotice(SentPrompt{text, blocks.size()}));
    } catch (...) {
      // The prompt never reached the harness: the window that sent it is told, after the
      // failure, so that what was typed is not lost with it.
      postFailure(std::current_exception(), action);
      postRefusal(SentPrompt{text, blocks.size()});
    }
  });
}

std::optional<std::string> Session::droppedPromptReason(DropCause cause) {
  switch (cause) {
    case DropCause::stopAsked:
      return std::nullopt;
    case DropCause::closed:
      return "This prompt was not sent: the session was closed before the agent got to it.";
    case DropCause::restarted:
      return "This prompt was not sent: the agent was restarted before it got to it. Send it "
             "again.";
    case DropCause::other:
      break;
  }
  return "This prompt was not sent: the agent was stopped before it got to it. Send it again.";
}

std::function<void()> Session::dropNotice(SentPrompt prompt) {
  // The harness may drop the prompt as it goes with the session, from another thread: the
  // notice holds what it needs, and the session only weakly.
  return [weak = weak_from_this(), main = main_, cause = dropCause_, prompt = std::move(prompt)] {
    auto dropped = DroppedPrompt{prompt, droppedPromptReason(cause->load())};
    main.post([weak, dropped = std::move(dropped)] {
      if (const auto self = weak.lock()) self->droppedPrompt_.publish(dropped);
    });
  };
}

void Session::postRefusal(SentPrompt refused) {
  postToSelf(
      [refused = std::move(refused)](Session& self) { self.refusedPrompt_.publish(refused); });
}

void Session::send(const std::string& text, const std::vector<AttachmentDraft>& attachments,
                   const std::optional<ComposerSelection>& selection) {
  std::optional<ResolvedSelection> resolved;
  try {
    resolved = resolveSelection(selection);
  } catch (...) {
    // A choice that cannot be resolved (a route the table no longer holds, an endpoint a key
    // must not go to) refuses the prompt as any later step would: told, then handed back. By
    // way of the strand, so that prompts sent before it and refused there come back first.
    strand_->post([this, failure = agent::publicFailure(std::current_exception()),
                   refused = SentPrompt{text, attachments.size()}] {
      postToSelf([failure](Session& self) { self.recordActionError(failure, "send"); });
      postRefusal(refused);
    });
    return;
  }
  dispatchPromptLater("send", text, contentParts(attachments), std::move(resolved));
}

void Session::send(const std::string& text, const std::vector<agent::ContentBlock>& attachments) {
  dispatchPromptLater("send", text, attachments, std::nullopt);
}

void Session::followUp(const std::string& text,
                       const std::vector<agent::ContentBlock>& attachments) {
  if (!isStreaming_.value()) {
    send(text, attachments);
    return;
  }
  dispatchPromptLater("followUp", text, attachments, std::nullopt);
}

void Session::sendFollowUp(const std::string& text,
                           const std::vector<AttachmentDraft>& attachments) {
  followUp(text, contentParts(attachments));
}

void Session::abort() {
  ++pendingAborts_;
  strand_->post([this] {
    try {
      // The prompts queued behind the turn go with it, as asked: they come back with no reason.
      dropCause_->store(DropCause::stopAsked);
      if (installed_) installed_->dispatch(AgentCommand::abort(), CommandDelivery::interrupt);
    } catch (...) {
      postFailure(std::current_exception(), "abort");
    }
    dropCause_->store(DropCause::other);
    --pendingAborts_;
  });
}

void Session::retryLastUserTurn() {
  runCommand("retry", [this] {
    if (!installed_) return;
    installed_->dispatch(AgentCommand::retry(agent::RetryTarget::lastUserTurn()),
                         CommandDelivery::enqueue);
  });
}

void Session::retryUserTurn(const std::string& entryId) {
  runCommand("retry", [this, entryId] {
    if (!installed_) return;
    installed_->dispatch(AgentCommand::retry(agent::RetryTarget::turn(agent::TurnID(entryId))),
                         CommandDelivery::enqueue);
  });
}

void Session::setModel(const agent::Model& model) {
  runCommand("setModel", [this, model] {
    requireHarness().dispatch(AgentCommand::setModel(model), CommandDelivery::enqueue);
  });
}

std::shared_future<void> Session::compact(const std::optional<std::string>& custom) {
  const auto ticket = compactions_.commandSent();
  lastCompaction_.set(std::nullopt);
  showCompacting();
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future().share();
  const auto request =
      custom ? agent::CompactRequest::manual(custom) : agent::CompactRequest::automatic();
  // Lowers the flag (after recording a failure) on the main thread, then readies the future.
  // The end is passed on behind the reader's account of the events the harness published
  // before it (`fence`, the reader's of the harness the command went to), so the state has
  // taken this compaction's start and end, and whatever began after it, by the time its end
  // lands. A failure is recorded only where the reader never told that end: its account may
  // already hold the turn queued behind the compaction, which the failure must not be shown
  // under. An end that arrives after another compaction has started is that one's no more: it
  // leaves the state to the one running.
  auto finish = [weak = weak_from_this(), main = main_, done, ticket](
                    const std::shared_ptr<ReaderFence>& fence,
                    std::optional<agent::AgentFailure> failure) {
    auto post = [weak, main, done, ticket, failure = std::move(failure)] {
      main.post([weak, done, failure, ticket] {
        if (const auto self = weak.lock()) {
          if (self->compactions_.commandEnded(ticket) && failure) {
            self->recordActionError(*failure, "compact");
            self->lastCompaction_.set(CompactionOutcome{self->error_.value()});
          }
          self->showCompacting();
        }
        done->set_value();
      });
    };
    if (fence) {
      fence->add(std::move(post));
    } else {
      post();
    }
  };
  strand_->post([this, request, finish] {
    if (!installed_) {
      finish(nullptr, std::nullopt);
      return;
    }
    std::shared_ptr<std::future<agent::CompactionResult>> result;
    try {
      result = std::make_shared<std::future<agent::CompactionResult>>(
          installed_->queueCompact(request, CommandDelivery::passive));
    } catch (...) {
      finish(readerFence_, agent::publicFailure(std::current_exception()));
      return;
    }
    // Awaited off the strand: later commands (an abort above all) must not wait for it.
    compactionWaits_->post([result, finish, fence = readerFence_, isClosing = isClosing_] {
      while (result->wait_for(kCompactionPoll) != std::future_status::ready) {
        if (isClosing->load()) return;
      }
      try {
        result->get();
        finish(fence, std::nullopt);
      } catch (...) {
        finish(fence, agent::publicFailure(std::current_exception()));
      }
    });
  });
  return ended;
}

void Session::recordActionError(const agent::AgentFailure& failure, std::string_view action) {
  auto message = actionFailureWording(action, failure, metadata_.value());
  runtimeDiagnostic_.set(agent::AgentRuntimeDiagnostic::make(
      agent::AgentRuntimeDiagnosticSource::session, failure, message));
  error_.set(std::move(message));
}

}  // namespace brivel::runtime
