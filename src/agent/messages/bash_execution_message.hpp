#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/messages/message_identity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One shell command that the user ran in the session, with its output. Stored flat under the
/// role "bashExecution". A plain value.
struct BashExecutionMessage {
  std::string command;
  std::string output;
  /// Absent when the command did not exit on its own (killed, or never started).
  std::optional<int64_t> exitCode;
  bool cancelled = false;
  /// `output` was cut; the whole output is at `fullOutputPath` when that is present.
  bool truncated = false;
  std::optional<std::string> fullOutputPath;
  /// The model is not shown this execution.
  std::optional<bool> excludeFromContext;
  int64_t timestamp = nowMs();
  /// Lives in memory only: never written, and fresh on every read.
  std::string messageId = newMessageId();

  /// Every field, `timestamp` and `messageId` included; texts by canonical equivalence.
  friend bool operator==(const BashExecutionMessage& left, const BashExecutionMessage& right);
};

/// Writes "role" "bashExecution" first, then the fields in order; absent optionals left out.
void to_json(Json& json, const BashExecutionMessage& message);
/// Requires "command", "output" and "timestamp"; "cancelled" and "truncated" default to false.
void from_json(const Json& json, BashExecutionMessage& message);

}  // namespace brivel::agent
