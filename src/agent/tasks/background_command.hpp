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

/// The output a background output file keeps at least: once it holds twice this, it keeps
/// only its newest this much (so a long-running server's latest lines are the ones kept),
/// under a line saying that earlier output was cut.
inline constexpr std::size_t kMaxBackgroundOutputBytes = 16 * 1024 * 1024;
/// That line.
inline constexpr std::string_view kBackgroundOutputCutLine =
    "[earlier output cut: the file keeps the newest output]\n";

/// The longest time limit a background command takes, in seconds (a hundred years): any limit
/// a task could want, and still one the steady clock can count to.
inline constexpr int64_t kMaxTaskTimeoutSeconds = 100LL * 365 * 24 * 60 * 60;

/// The work of a Monitor or ScheduleProcess task: runs `command` in the environment's working
/// directory, appending every chunk of its output to `outputPath` as it arrives (so the file
/// can be read while the command runs; the environment never appends through a link) and to
/// the task's writer. The file keeps the newest output: once it passes twice `maxOutputBytes`
/// it is cut back to its newest `maxOutputBytes` or a little less. At the end
/// it appends "\n[timed out]", "\n[cancelled]" or "\n[exit code N]" for a non-zero exit.
/// Without `timeoutMs` the command has no time limit: it runs until it exits or `signal` fires.
/// The task keeps its time limit itself (from 0 up to kMaxTaskTimeoutSeconds), rather than
/// leaving it to the environment, whose limit is meant for a turn's commands and is far shorter.
/// Returns the output path; throws when the command cannot start or the file cannot be
/// written.
std::string runBackgroundCommand(const std::shared_ptr<ExecutionEnv>& env,
                                 const std::string& command, const std::string& outputPath,
                                 std::optional<int64_t> timeoutMs, const TaskWriter& writer,
                                 const std::shared_ptr<platform::CancellationSignal>& signal,
                                 std::size_t maxOutputBytes = kMaxBackgroundOutputBytes);

}  // namespace brivel::agent
