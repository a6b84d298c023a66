#pragma once

#include "agent/io/agent_command.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/command_delivery.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `commandFailed` event: a command was refused, or failed while the
/// harness carried it out. Holds the command and delivery mode as dispatched. A plain value.
struct CommandFailed {
  AgentCommand command;
  CommandDelivery delivery;
  AgentFailure failure;

  bool operator==(const CommandFailed&) const = default;
};

void to_json(Json& json, const CommandFailed& payload);
void from_json(const Json& json, CommandFailed& payload);

}  // namespace brivel::agent
