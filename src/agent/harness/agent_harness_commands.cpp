#include "agent/harness/agent_harness.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "agent/compaction/branch_summary.hpp"
#include "agent/compaction/generate_branch_summary_options.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/message_identity.hpp"
#include "agent/resources/expand_prompt_template.hpp"
#include "agent/resources/expand_skill_command.hpp"
#include "agent/session/branch_summary_draft.hpp"
#include "agent/session/custom_message_entry.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/cancellation_signal.hpp"

// Command dispatch, retry, history paging and tree navigation.
namespace brivel::agent {
namespace {

InputPriority priorityOf(CommandDelivery delivery) {
  switch (delivery) {
    case CommandDelivery::interrupt:
      return InputPriority::immediate;
    case CommandDelivery::enqueue:
      return InputPriority::next;
    case CommandDelivery::passive:
      return InputPriority::later;
  }
  return InputPriority::next;
}

std::vector<ContentBlock> contentBlocksOf(const std::vector<AgentContent>& content) {
  std::vector<ContentBlock> blocks;
  blocks.reserve(content.size());
  for (const auto& item : content) blocks.push_back(item.toContentBlock());
  return blocks;
}

struct RetryCandidate {
  UserMessage message;
  std::optional<std::string> parentId;
};

// The newest user message of a root-first branch, with the id of the entry above it.
std::optional<RetryCandidate> lastUserTurnOf(const std::vector<SessionEntry>& branch) {
  for (auto entry = branch.rbegin(); entry != branch.rend(); ++entry) {
    const auto* messageEntry = entry->getIf<MessageEntry>();
    if (!messageEntry) continue;
    if (const auto* user = messageEntry->message.getIf<UserMessage>()) {
      return RetryCandidate{*user, messageEntry->parentId};
    }
  }
  return std::nullopt;
}

}  // namespace

void AgentHarness::dispatch(const AgentCommand& command, CommandDelivery delivery) {
  switch (command.kind()) {
    case AgentCommand::Kind::prompt: {
      UserMessage message;
      message.content = contentBlocksOf(command.getIf<AgentCommand::Prompt>()->content);
      inject(HarnessInput::userMessage(std::move(message)), priorityOf(delivery));
      return;
    }
    case AgentCommand::Kind::deliver: {
      const auto* content = command.getIf<MailboxContent>();
      MailboxMessage message{content->kind, contentBlocksOf(content->body)};
      mailbox(std::move(message), priorityOf(delivery));
      return;
    }
    case AgentCommand::Kind::retry:
      retry(*command.getIf<RetryTarget>(), delivery);
      return;
    case AgentCommand::Kind::compact:
      static_cast<void>(submitCompact(*command.getIf<CompactRequest>(), delivery));
      return;
    case AgentCommand::Kind::setModel:
    case AgentCommand::Kind::setReasoning:
    case AgentCommand::Kind::setTools:
      try {
        if (const auto* model = command.getIf<Model>()) {
          setModel(*model);
        } else if (const auto* level = command.getIf<ReasoningLevel>()) {
          setReasoningLevel(*level);
        } else {
          setActiveTools(command.getIf<ToolSelection>()->activeToolNames);
        }
      } catch (...) {
        publishCommandFailure(command, delivery, std::current_exception());
        throw;
      }
      return;
    case AgentCommand::Kind::abort:
      abort();
      return;
  }
}

void AgentHarness::enqueuePrompt(const AgentCommand::Prompt& prompt,
                                 std::function<void()> onDropped) {
  UserMessage message;
  message.content = contentBlocksOf(prompt.content);
  enqueue(QueuedInput{HarnessInput::userMessage(std::move(message)), nullptr, nullptr,
                      CommandDelivery::enqueue, std::move(onDropped)},
          false);
}

void AgentHarness::publishCommandFailure(const AgentCommand& command, CommandDelivery delivery,
                                         const std::exception_ptr& error) {
  auto event = AgentEvent::commandFailed({command, delivery, publicFailure(error)});
  try {
    publishPublicEvent(event);
  } catch (const std::exception&) {
    // The log that refused the command (a full disk, a session open elsewhere) most likely
    // refuses its failure too: followers still hear of it live, and the caller gets the
    // log's failure.
    eventBroadcaster_.emitDelta(std::move(event));
    throw;
  }
}

void AgentHarness::throwInvalidCommand(const AgentCommand& command, CommandDelivery delivery,
                                       const std::string& message) {
  const auto failure = AgentFailure::invalidCommand(message);
  publishCommandFailure(command, delivery, std::make_exception_ptr(failure));
  throw failure;
}

void AgentHarness::retry(const RetryTarget& target, CommandDelivery delivery) {
  const auto command = AgentCommand::retry(target);
  if (const auto* event = target.eventIf()) {
    throwInvalidCommand(command, delivery,
                        "retry target is not supported yet: event(" + event->rawValue + ")");
  }
  if (delivery == CommandDelivery::passive) {
    throwInvalidCommand(command, delivery, "retry requires an active delivery mode");
  }
  if (!claimIdle()) {
    if (delivery == CommandDelivery::enqueue) {
      throwInvalidCommand(command, delivery,
                          "retry requires an idle harness or interrupt delivery");
    }
    abort();
    // The aborted operation ends by its own steps; the branch moves only after them, so the
    // move never happens under a turn that is still recording.
    waitAndClaimIdle();
  }
  UserMessage retried;
  runClaimed([&] { retried = retryWhileClaimed(command, delivery); });
  inject(HarnessInput::userMessage(std::move(retried)), priorityOf(delivery));
}

UserMessage AgentHarness::retryWhileClaimed(const AgentCommand& command,
                                            CommandDelivery delivery) {
  const auto& target = *command.getIf<RetryTarget>();
  std::optional<RetryCandidate> candidate;
  try {
    if (const auto* turn = target.turnIf()) {
      // The turn ids clients see are operation ids; an entry id is accepted as well.
      const auto entryId = eventLeaves_.entryForTurn(turn->rawValue).value_or(turn->rawValue);
      if (session_->getEntry(entryId)) candidate = lastUserTurnOf(session_->getBranch(entryId));
    } else {
      candidate = lastUserTurnOf(session_->getBranch(std::nullopt));
    }
  } catch (...) {
    // Entries off the held branch are read from the session's files, which may have been
    // damaged or removed since it opened: the client is told, as of any failed retry.
    publishCommandFailure(command, delivery, std::current_exception());
    throw;
  }
  if (!candidate) throwInvalidCommand(command, delivery, "no user turn available to retry");

  try {
    const auto from = currentEventLogLeaf();
    const auto sessionLeafBefore = session_->getLeafId();
    // Read before the move, so that a failed read leaves the session where it was.
    session_->holdContextAt(candidate->parentId);
    // The log follows only once the session has moved, and its leaf commits the move: a move
    // either store refuses leaves both where they were, in agreement.
    try {
      session_->moveTo(candidate->parentId, std::nullopt);
    } catch (const AgentError&) {
      throw;
    } catch (...) {
      throw agentHistoryWriteFailure(std::current_exception(), "move retry branch");
    }
    completeMoveInEventLog(candidate->parentId, sessionLeafBefore);
    const auto to = currentEventLogLeaf();
    applyContext();
    publishPublicEvent(AgentEvent::branchChanged({from, to, BranchChangeReason::retry}));
  } catch (...) {
    publishCommandFailure(command, delivery, std::current_exception());
    throw;
  }
  return std::move(candidate->message);
}

StartedEventStream AgentHarness::eventStream(int64_t initialDurableCount) {
  // Subscribed before the history is read, so no entry falls between the two; if the read
  // fails, dropping the stream ends the subscription.
  auto live = eventBroadcaster_.subscribe();
  auto history = loadLatestDurables(std::nullopt, initialDurableCount);
  return StartedEventStream{std::move(history), std::move(live)};
}

std::vector<AgentEventEntry> AgentHarness::loadLatestDurables(
    const std::optional<AgentEventID>& branch, int64_t count) {
  if (!eventLog_) return {};
  const auto tip = branch ? branch : eventLog_->currentLeaf();
  if (!tip) return {};
  return eventLog_->loadLatestDurables(*tip, count);
}

std::vector<AgentEventEntry> AgentHarness::loadDurablesBefore(const AgentEventID& id,
                                                              int64_t count) {
  if (!eventLog_) return {};
  return eventLog_->loadDurablesBefore(id, count);
}

std::vector<AgentEventEntry> AgentHarness::loadEarliestDurables(const AgentEventID& branch,
                                                                int64_t count) {
  if (!eventLog_) return {};
  return eventLog_->loadEarliestDurables(branch, count);
}

std::vector<AgentEventEntry> AgentHarness::loadDurablesAfter(const AgentEventID& id,
                                                             const AgentEventID& branch,
                                                             int64_t count) {
  if (!eventLog_) return {};
  return eventLog_->loadDurablesAfter(id, branch, count);
}

AssistantMessage AgentHarness::skill(const std::string& name,
                                     const std::optional<std::string>& additionalInstructions) {
  const auto resources = resolveResources(nullptr);
  const auto found = std::find_if(resources.skills.begin(), resources.skills.end(),
                                  [&](const Skill& skill) { return skill.name == name; });
  if (found == resources.skills.end()) throw AgentError::internalError("Unknown skill: " + name);
  return prompt(expandSkillCommand(*found, additionalInstructions));
}

AssistantMessage AgentHarness::promptFromTemplate(const std::string& name,
                                                  const std::vector<std::string>& args) {
  const auto resources = resolveResources(nullptr);
  const auto found =
      std::find_if(resources.promptTemplates.begin(), resources.promptTemplates.end(),
                   [&](const PromptTemplate& promptTemplate) { return promptTemplate.name == name; });
  if (found == resources.promptTemplates.end()) {
    throw AgentError::internalError("Unknown prompt template: " + name);
  }
  return prompt(expandPromptTemplate(*found, args));
}

std::vector<AgentMessage> AgentHarness::messages() const {
  std::vector<AgentMessage> result;
  for (const auto& entry : session_->getBranch(std::nullopt)) {
    if (const auto* message = entry.getIf<MessageEntry>()) result.push_back(message->message);
  }
  return result;
}

NavigateTreeResult AgentHarness::navigateTree(
    const std::string& targetId, const NavigateOptions& options,
    std::shared_ptr<platform::CancellationSignal> signal) {
  // Held busy for the whole move: a turn starting meanwhile would record into a branch that
  // is being left.
  if (!claimIdle()) throw AgentError::internalError("navigateTree() requires idle harness");
  NavigateTreeResult result;
  runClaimed([&] { result = navigateWhileClaimed(targetId, options, std::move(signal)); });
  return result;
}

NavigateTreeResult AgentHarness::navigateWhileClaimed(
    const std::string& targetId, const NavigateOptions& options,
    std::shared_ptr<platform::CancellationSignal> signal) {
  const auto oldLeaf = session_->getLeafId();
  const auto oldEventLeaf = currentEventLogLeaf();
  if (oldLeaf == targetId) return NavigateTreeResult{};
  const auto target = session_->getEntry(targetId);
  if (!target) throw AgentError::internalError("Entry " + targetId + " not found");
  std::optional<std::string> newLeaf = targetId;
  std::optional<std::string> editorText;
  if (const auto* message = target->getIf<MessageEntry>()) {
    if (const auto* user = message->message.getIf<UserMessage>()) {
      newLeaf = message->parentId;
      editorText = asPlainText(user->content).value_or("");
    }
  } else if (const auto* custom = target->getIf<CustomMessageEntry>()) {
    newLeaf = custom->parentId;
    editorText = asPlainText(custom->content).value_or("");
  }
  // What the new branch's context needs is read before anything is asked or moved: entries off
  // the held branch come from the session's files, which may have been damaged or removed
  // since it opened, and a failed read must leave the session, the log and the model's context
  // where they were.
  session_->holdContextAt(newLeaf);
  const auto left = collectEntriesForBranchSummary(*session_, oldLeaf, targetId);
  std::optional<BranchSummaryDraft> draft;
  if (options.summarize && !left.entries.empty()) {
    GenerateBranchSummaryOptions summaryOptions;
    {
      std::scoped_lock lock(mutex_);
      summaryOptions.model = state_.model;
    }
    summaryOptions.streamFn = options_.streamFn;
    const auto getApiKey = options_.getApiKey;
    summaryOptions.auth = [getApiKey](const Model& model) -> std::optional<std::string> {
      if (!getApiKey) return std::nullopt;
      return getApiKey(model.provider);
    };
    summaryOptions.signal = signal ? std::move(signal)
                                   : std::make_shared<platform::CancellationSignal>();
    summaryOptions.customInstructions = options.customInstructions;
    summaryOptions.replaceInstructions = options.replaceInstructions;
    const auto summary = generateBranchSummary(left.entries, summaryOptions);
    if (summary.aborted) return NavigateTreeResult{true, std::nullopt, std::nullopt};
    if (summary.error) throw AgentError::internalError(*summary.error);
    if (summary.summary) {
      JSONValue::Array readFiles;
      JSONValue::Array modifiedFiles;
      for (const auto& path : summary.readFiles.value_or(std::vector<std::string>{})) {
        readFiles.emplace_back(path);
      }
      for (const auto& path : summary.modifiedFiles.value_or(std::vector<std::string>{})) {
        modifiedFiles.emplace_back(path);
      }
      JSONValue::Object details;
      details.emplace("readFiles", JSONValue(std::move(readFiles)));
      details.emplace("modifiedFiles", JSONValue(std::move(modifiedFiles)));
      draft = BranchSummaryDraft{*summary.summary, JSONValue(std::move(details)), false};
    }
  }

  std::optional<std::string> movedTo;
  try {
    movedTo = session_->moveTo(newLeaf, draft);
  } catch (const AgentError&) {
    throw;
  } catch (...) {
    throw agentHistoryWriteFailure(std::current_exception(), "move branch");
  }
  // The event log follows only once the session has moved, and its leaf commits the move, so a
  // move either refuses leaves both where they were (a summary entry the move made stays
  // stored, off every branch). A summary entry has no event of its own: it stands at the event
  // of the point it hangs under.
  completeMoveInEventLog(newLeaf, oldLeaf);
  if (draft) mapCurrentEventLeaf(movedTo);
  const auto newEventLeaf = currentEventLogLeaf();
  applyContext();
  publishPublicEvent(
      AgentEvent::branchChanged({oldEventLeaf, newEventLeaf, BranchChangeReason::navigate}));
  return NavigateTreeResult{false, std::move(editorText), std::move(movedTo)};
}

}  // namespace brivel::agent
