#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tasks/task_writer.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

/// The most bytes of command output a background output file keeps, as for a command's full
/// output: the beginning, then one line saying the rest was left out.
inline constexpr std::size_t kMaxBackgroundOutputBytes = 16 * 1024 * 1024;
/// That line.
inline constexpr std::string_view kBackgroundOutputCutLine =
    "\n[output truncated: the file keeps the first 16 MiB]";

/// The work of a Monitor or ScheduleProcess task: runs `command` in the environment's working
/// directory, appending every chunk of its output to `outputPath` as it arrives (so the file
/// can be read while the command runs; the environment never appends through a link) and to
/// the task's writer. The file keeps at most kMaxBackgroundOutputBytes of output. At the end
/// it appends "\n[timed out]", "\n[cancelled]" or "\n[exit code N]" for a non-zero exit.
/// Without `timeoutMs` the command has no time limit: it runs until it exits or `signal` fires.
/// Returns the output path; throws when the command cannot start or the file cannot be
/// written.
std::string runBackgroundCommand(const std::shared_ptr<ExecutionEnv>& env,
                                 const std::string& command, const std::string& outputPath,
                                 std::optional<int64_t> timeoutMs, const TaskWriter& writer,
                                 const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
