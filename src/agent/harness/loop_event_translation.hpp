#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/messages/mailbox_message.hpp"

namespace brivel::agent {

/// The public events of one run-loop event, in the order they are to be published (possibly
/// none). `liveOperationId` is the harness's operation in progress when the event is handled
/// (the turn id of every event, "unknown" when absent) and `model` its model at that moment.
/// Failures of the run are carried as data in the events; nothing here throws. Pure; called
/// by the harness for every loop event in the order the loop reports them. `liveOperationId`
/// is taken by value because the events keep it: a caller done with it moves it in.
[[nodiscard]] std::vector<AgentEvent> publicEvents(const AgentLoopEvent& event,
                                                   std::optional<std::string> liveOperationId,
                                                   const Model& model);

/// The `mailbox` event of a mailbox turn: its kind and its body's public content.
[[nodiscard]] AgentEvent mailboxEvent(const MailboxMessage& message);

}  // namespace brivel::agent
