#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/tasks/exit_status.hpp"

namespace brivel::agent {

/// The task manager's record of one background task. Only the task manager sets
/// `exitStatus`, once, when the task has ended; copies handed out are snapshots. A plain value.
struct ProcessRecord {
  /// An upper-case UUID text.
  std::string id;
  std::optional<std::string> toolCallId;
  std::string summary;
  /// Absent while the task runs.
  std::optional<ExitStatus> exitStatus;
  /// When the task was registered, in milliseconds since the epoch.
  int64_t startedAt = 0;
  /// The file the task's work writes its output to as it goes, when it has one; read while
  /// the task runs.
  std::optional<std::string> outputPath;

  [[nodiscard]] bool isRunning() const noexcept { return !exitStatus.has_value(); }

  bool operator==(const ProcessRecord&) const = default;
};

}  // namespace brivel::agent
