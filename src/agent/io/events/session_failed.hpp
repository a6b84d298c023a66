#pragma once

#include <string>

#include "agent/io/agent_failure.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `sessionFailed` event: a session-level operation, named by free
/// text, failed. Nothing produces it today; it exists so that stored ones read back.
struct SessionFailed {
  /// Any text, possibly empty.
  std::string operation;
  AgentFailure failure;

  friend bool operator==(const SessionFailed& left, const SessionFailed& right);
};

void to_json(Json& json, const SessionFailed& payload);
void from_json(const Json& json, SessionFailed& payload);

}  // namespace brivel::agent
