#include "agent/harness/agent_harness.hpp"

#include <exception>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/session/session_manager.hpp"

// Settings changes, appended and deferred messages, and the pending mutations that hold them
// while the harness is busy.
namespace brivel::agent {

bool AgentHarness::claimIdleOrDefer(const std::function<void(PendingMutations&)>& defer) {
  {
    std::scoped_lock lock(mutex_);
    if (!operation_.idle || stopping_) {
      defer(operation_.pendingMutations);
      return false;
    }
    operation_.idle = false;
  }
  holdStoreLocksIfLoose();
  return true;
}

void AgentHarness::runClaimed(const std::function<void()>& work) {
  std::exception_ptr failure;
  try {
    settleStoresLeftApart();
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    releaseIdle();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void AgentHarness::appendMessage(AgentMessage message) {
  storeDeferred(message, "append message");
}

void AgentHarness::storeDeferred(const AgentMessage& message, const char* operation) {
  // While busy the message waits for the operation's end: stored now it could land between a
  // tool call and its result, which no provider accepts.
  if (!claimIdleOrDefer([&](PendingMutations& pending) {
        pending.appendMessages.push_back(message);
      })) {
    return;
  }
  runClaimed([&] {
    std::string entryId;
    try {
      entryId = session_->appendMessage(message);
    } catch (const AgentError&) {
      throw;
    } catch (...) {
      throw agentHistoryWriteFailure(std::current_exception(), operation);
    }
    mapCurrentEventLeaf(entryId);
    applyContext();
  });
}

void AgentHarness::nextTurn(AgentMessage message) {
  std::scoped_lock lock(mutex_);
  state_.nextTurnQueue.push_back(std::move(message));
}

void AgentHarness::setModel(Model model) {
  if (!claimIdleOrDefer([&](PendingMutations& pending) { pending.model = model; })) return;
  runClaimed([&] {
    bool isRecorded = false;
    applyModel(model, isRecorded);
  });
}

void AgentHarness::setReasoningLevel(ReasoningLevel level) {
  if (!claimIdleOrDefer([&](PendingMutations& pending) { pending.reasoningLevel = level; })) {
    return;
  }
  runClaimed([&] {
    bool isRecorded = false;
    applyReasoningLevel(level, isRecorded);
  });
}

void AgentHarness::setActiveTools(std::vector<std::string> names) {
  if (!claimIdleOrDefer([&](PendingMutations& pending) { pending.activeToolNames = names; })) {
    return;
  }
  runClaimed([&] { applyActiveTools(names); });
}

void AgentHarness::applyModel(const Model& model, bool& isRecorded) {
  Model previous;
  {
    std::scoped_lock lock(mutex_);
    previous = state_.model;
    setModelLocked(model);
  }
  agent_->setModel(model);
  std::string entryId;
  try {
    entryId = session_->appendModelChange(model.provider, model.id);
  } catch (const AgentError&) {
    throw;
  } catch (...) {
    throw agentHistoryWriteFailure(std::current_exception(), "append model change");
  }
  isRecorded = true;
  // Recorded before it is announced, so a client never sees a change the tree lacks.
  const auto eventId = publishPublicEvent(AgentEvent::modelChanged({previous, model}));
  mapSessionEntry(entryId, eventId);
}

void AgentHarness::applyReasoningLevel(ReasoningLevel level, bool& isRecorded) {
  {
    std::scoped_lock lock(mutex_);
    state_.reasoningLevel = level;
  }
  agent_->setReasoningLevel(level);
  std::string entryId;
  try {
    entryId = session_->appendReasoningLevelChange(level);
  } catch (const AgentError&) {
    throw;
  } catch (...) {
    throw agentHistoryWriteFailure(std::current_exception(), "append reasoning change");
  }
  isRecorded = true;
  const auto eventId = publishPublicEvent(AgentEvent::reasoningChanged({level}));
  mapSessionEntry(entryId, eventId);
}

void AgentHarness::applyActiveTools(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<const AgentTool>> tools;
  {
    std::scoped_lock lock(mutex_);
    state_.activeToolNames = names;
    tools = toolRegistry_.toolsNamed(names);
  }
  agent_->setTools(std::move(tools));
  publishPublicEvent(AgentEvent::toolsChanged({names}));
}

void AgentHarness::applyPendingMutations() {
  settleStoresLeftApart();
  // Each pending message leaves the list as soon as it is stored: a failure part-way keeps
  // only the unstored ones, and messages that arrive meanwhile join the end.
  while (true) {
    AgentMessage message;
    {
      std::scoped_lock lock(mutex_);
      if (operation_.pendingMutations.appendMessages.empty()) break;
      message = operation_.pendingMutations.appendMessages.front();
    }
    std::string entryId;
    try {
      entryId = session_->appendMessage(message);
    } catch (const AgentError&) {
      throw;
    } catch (...) {
      throw agentHistoryWriteFailure(std::current_exception(), "append pending message");
    }
    {
      std::scoped_lock lock(mutex_);
      auto& pending = operation_.pendingMutations.appendMessages;
      pending.erase(pending.begin());
    }
    mapCurrentEventLeaf(entryId);
  }

  // Each setting is taken out of the record before it is applied. It goes back only when it
  // was not stored (and no newer value arrived), so a later pass neither loses it nor stores
  // or announces it twice.
  std::optional<Model> model;
  {
    std::scoped_lock lock(mutex_);
    model = std::exchange(operation_.pendingMutations.model, std::nullopt);
  }
  if (model) {
    bool isRecorded = false;
    try {
      applyModel(*model, isRecorded);
    } catch (...) {
      if (!isRecorded) {
        std::scoped_lock lock(mutex_);
        if (!operation_.pendingMutations.model) operation_.pendingMutations.model = model;
      }
      throw;
    }
  }
  std::optional<ReasoningLevel> level;
  {
    std::scoped_lock lock(mutex_);
    level = std::exchange(operation_.pendingMutations.reasoningLevel, std::nullopt);
  }
  if (level) {
    bool isRecorded = false;
    try {
      applyReasoningLevel(*level, isRecorded);
    } catch (...) {
      if (!isRecorded) {
        std::scoped_lock lock(mutex_);
        if (!operation_.pendingMutations.reasoningLevel) {
          operation_.pendingMutations.reasoningLevel = level;
        }
      }
      throw;
    }
  }
  std::optional<std::vector<std::string>> names;
  {
    std::scoped_lock lock(mutex_);
    names = std::exchange(operation_.pendingMutations.activeToolNames, std::nullopt);
  }
  if (names) applyActiveTools(*names);
  applyContext();
}

}  // namespace brivel::agent
