#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/tasks/background_process.hpp"
#include "agent/tasks/process_record.hpp"
#include "agent/tasks/task_stop_outcome.hpp"
#include "agent/tasks/task_writer.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// Runs the background tasks of one session. Each task's work runs on a thread of its own,
/// owned by the manager, with a cancellation signal of its own; the manager keeps a record of
/// every task it started for its whole life and tells two callbacks about every change.
///
/// Order of callbacks for one task: `onUpdate` with the running record (before the work
/// starts), then at the end `onUpdate` with the final record, then the completion callback;
/// when that throws, the status becomes a failure "completion delivery failed: <what>" and
/// `onUpdate` is told once more. Callbacks run outside the lock, on the thread that made the
/// change, so they may call back into the manager.
///
/// Stopping is honest: `cancel` signals the work and the record stays running until the work
/// has returned; a task asked to stop then ends `cancelled` whatever its work gave back. The
/// destructor stops every task and joins its thread, so no work outlives its manager; only
/// when a task's work held the last reference is that task's thread, then past its work, let go.
class TaskManager {
 public:
  using UpdateCallback = std::function<void(const ProcessRecord&)>;
  /// May throw; the throw is recorded as the task's delivery failure.
  using CompletionCallback = std::function<void(const ProcessRecord&)>;
  /// The work of one task: writes its output chunks through the writer, watches the signal
  /// and returns its result text. A CancellationError ends the task `cancelled`, any other
  /// exception ends it as a failure with its what().
  using Work = std::function<std::optional<std::string>(
      const TaskWriter&, const std::shared_ptr<platform::CancellationSignal>&)>;

  /// The most tasks one session may have running or waiting for their time by default: each
  /// holds a thread, so a model that schedules without end would otherwise exhaust the process.
  static constexpr std::size_t kMaxActiveTasks = 64;

  /// Refuses a task past the limit. Its text is the tool result the model reads.
  class LimitError final : public std::runtime_error {
   public:
    explicit LimitError(std::size_t limit);
  };

  explicit TaskManager(UpdateCallback onUpdate = {}, std::size_t maxActiveTasks = kMaxActiveTasks);
  ~TaskManager();

  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  /// Replaces the update callback from the next change on; an empty function tells nobody.
  void setOnUpdate(UpdateCallback onUpdate);
  /// Replaces the completion callback; an empty function delivers nothing.
  void setOnCompletion(CompletionCallback onCompletion);
  /// Registers a running task and starts its work. `outputPath` names the file the work
  /// writes as it goes, if any. Throws LimitError, and starts nothing, when the limit of
  /// tasks are running already.
  BackgroundProcess run(std::string summary, std::optional<std::string> toolCallId, Work work,
                        std::optional<std::string> outputPath = std::nullopt);
  /// Asks the task's work to stop. Calls no callback: the task ends when its work returns.
  TaskStopOutcome cancel(const std::string& id);
  /// Waits until the task is no longer running (its callbacks have run) or `timeout` has
  /// passed; true when it has ended. An unknown id counts as ended.
  bool waitUntilFinished(const std::string& id, std::chrono::milliseconds timeout);
  /// Stops every running task and returns once all their threads have ended.
  void cancelAll();
  /// Every record, oldest first.
  [[nodiscard]] std::vector<ProcessRecord> processes() const;
  /// The running records, oldest first.
  [[nodiscard]] std::vector<ProcessRecord> active() const;

 private:
  struct Shared;

  // Joins the threads of tasks that have ended, outside the lock.
  void reapFinishedThreads();

  const std::size_t maxActiveTasks_;
  std::shared_ptr<Shared> shared_;
  // Guards threads_ only; never held while joining.
  std::mutex threadsMutex_;
  std::map<std::string, std::jthread> threads_;
};

}  // namespace brivel::agent
