#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/tasks/task_writer.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

/// The work of a Monitor or ScheduleProcess task: runs `command` in the environment's working
/// directory, appending every chunk of its output to `outputPath` as it arrives (so the file
/// can be read while the command runs) and to the task's writer. At the end it appends
/// "\n[timed out]", "\n[cancelled]" or "\n[exit code N]" for a non-zero exit. Without
/// `timeoutMs` the command has no time limit: it runs until it exits or `signal` fires. Returns
/// the output path; throws when the command cannot start or the file cannot be written.
std::string runBackgroundCommand(const std::shared_ptr<ExecutionEnv>& env,
                                 const std::string& command, const std::string& outputPath,
                                 std::optional<int64_t> timeoutMs, const TaskWriter& writer,
                                 const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
