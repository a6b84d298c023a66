#include "agent/harness/agent_harness.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/session/model_change_entry.hpp"
#include "agent/session/model_ref.hpp"
#include "agent/session/reasoning_level_change_entry.hpp"
#include "agent/session/session_manager.hpp"

// Settings changes, appended and deferred messages, and the pending mutations that hold them
// while the harness is busy.
namespace brivel::agent {
namespace {

/// Whether `held` announces the change `wanted` does: the same level, or the same model.
bool isSameSetting(const AgentEvent& held, const AgentEvent& wanted) {
  if (const auto* level = wanted.getIf<ReasoningChanged>()) {
    const auto* heldLevel = held.getIf<ReasoningChanged>();
    return heldLevel && heldLevel->level == level->level;
  }
  const auto* model = wanted.getIf<ModelChanged>();
  const auto* heldModel = held.getIf<ModelChanged>();
  return model && heldModel && heldModel->to.provider == model->to.provider &&
         heldModel->to.id == model->to.id;
}

}  // namespace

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
  } catch (...) {
    // Told failed, the change is not in force either: the next turn would run on a model
    // that neither store names.
    {
      std::scoped_lock lock(mutex_);
      setModelLocked(previous);
    }
    agent_->setModel(previous);
    try {
      throw;
    } catch (const AgentError&) {
      throw;
    } catch (...) {
      throw agentHistoryWriteFailure(std::current_exception(), "append model change");
    }
  }
  isRecorded = true;
  // Recorded before it is announced, so a client never sees a change the tree lacks.
  const auto eventId = publishSettingChange([&] {
    return publishPublicEvent(AgentEvent::modelChanged({previous, model}));
  });
  mapSessionEntry(entryId, eventId);
}

void AgentHarness::applyReasoningLevel(ReasoningLevel level, bool& isRecorded) {
  ReasoningLevel previous = ReasoningLevel::off;
  {
    std::scoped_lock lock(mutex_);
    previous = std::exchange(state_.reasoningLevel, level);
  }
  agent_->setReasoningLevel(level);
  std::string entryId;
  try {
    entryId = session_->appendReasoningLevelChange(level);
  } catch (...) {
    // As for a model: a level told failed is not in force.
    {
      std::scoped_lock lock(mutex_);
      state_.reasoningLevel = previous;
    }
    agent_->setReasoningLevel(previous);
    try {
      throw;
    } catch (const AgentError&) {
      throw;
    } catch (...) {
      throw agentHistoryWriteFailure(std::current_exception(), "append reasoning change");
    }
  }
  isRecorded = true;
  const auto eventId = publishSettingChange(
      [&] { return publishPublicEvent(AgentEvent::reasoningChanged({level})); });
  mapSessionEntry(entryId, eventId);
}

std::optional<AgentEventID> AgentHarness::publishSettingChange(
    const std::function<std::optional<AgentEventID>()>& publish) {
  try {
    return publish();
  } catch (...) {
    // The history holds the change and the log refused it: the stores are settled before the
    // next write (logUnloggedSettings), so the transcript shows what the history applies.
    std::scoped_lock lock(mutex_);
    if (!unsettled_) unsettled_ = StoreSettling{};
    throw;
  }
}

void AgentHarness::logUnloggedSettings() {
  // The changes the history holds past the newest entry whose event is known, newest first:
  // a change is written to the history first, so a kill or a refused write leaves only these at
  // the tip of the branch. Anything else there is the message reconciliation's to settle.
  std::vector<SessionEntry> unlogged;
  auto placedId = session_->getLeafId();
  for (; placedId; placedId = session_->getLinkedParentId(*placedId)) {
    if (eventLeaves_.eventFor(*placedId)) break;
    auto entry = session_->getEntry(*placedId);
    if (!entry ||
        (!entry->getIf<ModelChangeEntry>() && !entry->getIf<ReasoningLevelChangeEntry>())) {
      return;
    }
    unlogged.push_back(std::move(*entry));
  }
  if (unlogged.empty() || !placedId) return;
  const auto placed = *eventLeaves_.eventFor(*placedId);
  const auto leaf = eventLog_->currentLeaf();
  if (!placed || !leaf) return;
  // A change the log took while its mapping was lost (a kill between the two) is only mapped.
  constexpr int64_t kEventsAfterSettingsLookedAt = 64;
  auto events = eventLog_->loadLatestDurables(*leaf, kEventsAfterSettingsLookedAt);
  const auto start = std::find_if(events.begin(), events.end(), [&](const AgentEventEntry& entry) {
    return entry.id == *placed;
  });
  // The log's branch no longer passes the entry's event: not a disagreement a write left.
  if (start == events.end()) return;
  events.erase(events.begin(), start + 1);
  for (auto entry = unlogged.rbegin(); entry != unlogged.rend(); ++entry) {
    std::optional<AgentEvent> event;
    if (const auto* change = entry->getIf<ModelChangeEntry>()) {
      const ModelRef reference{change->provider, change->modelId};
      std::optional<Model> model;
      if (options_.modelResolver) model = options_.modelResolver(reference);
      {
        std::scoped_lock lock(mutex_);
        if (!model && state_.model.provider == reference.provider &&
            state_.model.id == reference.modelId) {
          model = state_.model;
        }
      }
      // A model this harness cannot name whole is not announced with made-up limits; the
      // history still applies it, as an open tells.
      if (!model) return;
      event = AgentEvent::modelChanged({std::nullopt, std::move(*model)});
    } else {
      event =
          AgentEvent::reasoningChanged({entry->getIf<ReasoningLevelChangeEntry>()->reasoningLevel});
    }
    const auto logged = std::find_if(events.begin(), events.end(), [&](const auto& held) {
      return isSameSetting(held.event, *event);
    });
    if (logged != events.end()) {
      eventLeaves_.mapEntry(entry->id(), logged->id);
      events.erase(events.begin(), logged + 1);
      continue;
    }
    auto stored = eventLog_->append(std::move(*event), std::nullopt);
    eventLeaves_.mapEntry(entry->id(), stored.id);
    // Past the publisher, so followers hear of it here.
    eventBroadcaster_.emitDurable(std::move(stored));
  }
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
