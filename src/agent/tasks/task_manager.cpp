/*
 * Runs each task's work on its own thread and keeps the records in Shared, which the manager and
 * those threads hold together. run registers an entry, reports it and starts the thread; the
 * thread turns the work's outcome into a status and hands it to Shared::finish, which stores it,
 * calls the callbacks and marks the entry settled. Cancelling just signals; the record changes
 * when the work returns. Two mutexes split the state, one for entries and callbacks, one for
 * thread handles, and neither is held while a callback runs or a thread is joined.
 */
#include "agent/tasks/task_manager.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <utility>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/clock.hpp"
#include "platform/unicode_case.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {

// What the task threads share with the manager. The threads hold it strongly, so a work that
// ends after the manager is gone still finds it; the manager's destructor joins them anyway.
struct TaskManager::Shared {
  struct Entry {
    ProcessRecord record;
    std::shared_ptr<platform::CancellationSignal> signal;
    // True once the final callbacks have run; waitUntilFinished waits for this.
    bool isSettled = false;
  };

  std::mutex mutex;
  std::condition_variable settled;
  std::map<std::string, Entry> entries;
  // Ids in start order, which the map above loses by sorting on random ids. Both only grow, so
  // each id here has an entry.
  std::vector<std::string> order;
  UpdateCallback onUpdate;
  CompletionCallback onCompletion;

  // Records the first final status of a task and reports it; later calls change nothing.
  void finish(const std::string& id, ExitStatus status) {
    ProcessRecord record;
    UpdateCallback update;
    CompletionCallback completion;
    {
      std::scoped_lock lock(mutex);
      const auto found = entries.find(id);
      if (found == entries.end() || !found->second.record.isRunning()) return;
      found->second.record.exitStatus = std::move(status);
      // Record and callbacks are copied under the lock and used after it; a callback replaced
      // meanwhile still gets this call.
      record = found->second.record;
      update = onUpdate;
      completion = onCompletion;
    }
    if (update) update(record);
    if (completion) {
      std::optional<std::string> deliveryError;
      try {
        completion(record);
      } catch (const std::exception& error) {
        deliveryError = error.what();
      } catch (...) {
        deliveryError = "unknown error";
      }
      if (deliveryError) {
        {
          std::scoped_lock lock(mutex);
          auto& entry = entries.at(id);
          // Replaces whatever status was reported first, a success included, so the record shows
          // that delivery failed.
          entry.record.exitStatus =
              ExitStatus::failure("completion delivery failed: " + *deliveryError);
          record = entry.record;
        }
        if (update) update(record);
      }
    }
    {
      std::scoped_lock lock(mutex);
      // Set after the last callback, not before: a callback that starts another task reaches
      // reapFinishedThreads on this very thread, which would try to join itself if it already
      // counted as settled.
      entries.at(id).isSettled = true;
    }
    settled.notify_all();
  }
};

namespace {

// Turns every way the work can end into a status, since an exception leaving a thread's function
// would terminate the process.
ExitStatus runTaskWork(const TaskManager::Work& work, const TaskWriter& writer,
                       const std::shared_ptr<platform::CancellationSignal>& signal) {
  try {
    auto output = work(writer, signal);
    return ExitStatus::success(output.value_or(std::string()));
  } catch (const platform::CancellationError&) {
    return ExitStatus::cancelled();
  } catch (const std::exception& error) {
    return ExitStatus::failure(error.what());
  } catch (...) {
    return ExitStatus::failure("unknown error");
  }
}

}  // namespace

TaskManager::LimitError::LimitError(std::size_t limit)
    : std::runtime_error("Error: this session already has " + std::to_string(limit) +
                         " tasks running or scheduled. Wait for one to finish or stop one with "
                         "TaskStop before starting another.") {}

TaskManager::TaskManager(UpdateCallback onUpdate, std::size_t maxActiveTasks)
    : maxActiveTasks_(maxActiveTasks), shared_(std::make_shared<Shared>()) {
  shared_->onUpdate = std::move(onUpdate);
}

TaskManager::~TaskManager() { cancelAll(); }

void TaskManager::setOnUpdate(UpdateCallback onUpdate) {
  std::scoped_lock lock(shared_->mutex);
  shared_->onUpdate = std::move(onUpdate);
}

void TaskManager::setOnCompletion(CompletionCallback onCompletion) {
  std::scoped_lock lock(shared_->mutex);
  shared_->onCompletion = std::move(onCompletion);
}

BackgroundProcess TaskManager::run(std::string summary, std::optional<std::string> toolCallId,
                                   Work work, std::optional<std::string> outputPath) {
  reapFinishedThreads();
  ProcessRecord record{platform::toUppercase(platform::newUuidV4()), std::move(toolCallId),
                       summary, std::nullopt, platform::currentTimeMs(),
                       std::move(outputPath)};
  auto signal = std::make_shared<platform::CancellationSignal>();
  auto ends = platform::Channel<std::string>::make();
  UpdateCallback update;
  {
    std::scoped_lock lock(shared_->mutex);
    // Counting and inserting share one lock, so two calls cannot both take the last place. With a
    // limit of 64, 63 running tasks let one more in and 64 throw before anything is stored.
    const auto running =
        std::count_if(shared_->entries.begin(), shared_->entries.end(),
                      [](const auto& entry) { return entry.second.record.isRunning(); });
    if (static_cast<std::size_t>(running) >= maxActiveTasks_) throw LimitError(maxActiveTasks_);
    // From here cancel finds the task though its thread has not started; its work then begins with
    // a cancelled signal.
    shared_->entries.emplace(record.id, Shared::Entry{record, signal});
    shared_->order.push_back(record.id);
    update = shared_->onUpdate;
  }
  // Told before the work starts, so that the running record always comes first.
  if (update) update(record);
  {
    std::scoped_lock lock(threadsMutex_);
    // The closure holds Shared and the signal, not the manager, so recording the end needs nothing
    // that the manager's destruction takes away.
    threads_.emplace(record.id,
                     std::jthread([shared = shared_, id = record.id, signal,
                                   writer = TaskWriter(std::move(ends.sender)),
                                   taskWork = std::move(work)] {
                       auto status = runTaskWork(taskWork, writer, signal);
                       writer.finish();
                       // A task asked to stop ends cancelled, whatever its work gave back.
                       if (signal->isCancelled()) status = ExitStatus::cancelled();
                       shared->finish(id, std::move(status));
                     }));
  }
  // Weak, so a handle kept by the caller does not keep the records alive; once Shared is gone,
  // stopping through it does nothing.
  std::weak_ptr<Shared> weakShared = shared_;
  return BackgroundProcess{
      record.id, std::move(summary), std::move(ends.receiver),
      [weakShared, id = record.id] {
        const auto shared = weakShared.lock();
        if (!shared) return;
        std::shared_ptr<platform::CancellationSignal> taskSignal;
        {
          std::scoped_lock lock(shared->mutex);
          const auto found = shared->entries.find(id);
          if (found != shared->entries.end() && found->second.record.isRunning()) {
            taskSignal = found->second.signal;
          }
        }
        if (taskSignal) taskSignal->cancel();
      }};
}

TaskStopOutcome TaskManager::cancel(const std::string& id) {
  std::shared_ptr<platform::CancellationSignal> signal;
  {
    std::scoped_lock lock(shared_->mutex);
    const auto found = shared_->entries.find(id);
    if (found == shared_->entries.end()) return TaskStopOutcome::notFound;
    if (!found->second.record.isRunning()) return TaskStopOutcome::alreadyFinished;
    signal = found->second.signal;
  }
  // Signalled outside the lock, so code that reacts to it can take the mutex. Repeating the
  // request while the work still runs gives stopping again.
  signal->cancel();
  return TaskStopOutcome::stopping;
}

bool TaskManager::waitUntilFinished(const std::string& id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // Checks isSettled rather than the exit status, which is set earlier: during the final callbacks
  // cancel already says alreadyFinished while this still waits. A zero timeout just reports the
  // present state.
  return shared_->settled.wait_for(lock, timeout, [&] {
    const auto found = shared_->entries.find(id);
    return found == shared_->entries.end() || found->second.isSettled;
  });
}

void TaskManager::cancelAll() {
  // The threads are taken first: every task they run is then signalled below, so joining
  // them cannot wait on a task nobody asked to stop.
  std::map<std::string, std::jthread> threads;
  {
    std::scoped_lock lock(threadsMutex_);
    threads.swap(threads_);
  }
  std::vector<std::shared_ptr<platform::CancellationSignal>> signals;
  {
    std::scoped_lock lock(shared_->mutex);
    for (const auto& entry : shared_->entries) {
      if (entry.second.record.isRunning()) signals.push_back(entry.second.signal);
    }
  }
  for (const auto& signal : signals) signal->cancel();
  // A manager whose last owner was a task's own work ends on that task's thread, as the work
  // is released; the thread is past its work then and cannot join itself, so it is let go.
  for (auto& entry : threads) {
    if (entry.second.get_id() == std::this_thread::get_id()) entry.second.detach();
  }
  // Each jthread still attached joins as it is destroyed, so this is where the wait happens. No
  // lock is held, because ending tasks need the shared mutex to store their status.
  threads.clear();
}

std::vector<ProcessRecord> TaskManager::processes() const {
  std::scoped_lock lock(shared_->mutex);
  std::vector<ProcessRecord> records;
  records.reserve(shared_->order.size());
  for (const auto& id : shared_->order) records.push_back(shared_->entries.at(id).record);
  return records;
}

std::vector<ProcessRecord> TaskManager::active() const {
  auto records = processes();
  std::erase_if(records, [](const ProcessRecord& record) { return !record.isRunning(); });
  return records;
}

void TaskManager::reapFinishedThreads() {
  std::vector<std::string> settledIds;
  {
    std::scoped_lock lock(shared_->mutex);
    for (const auto& entry : shared_->entries) {
      if (entry.second.isSettled) settledIds.push_back(entry.first);
    }
  }
  // Declared outside the block below, so that its threads are joined after threadsMutex_ is
  // released. They are past their callbacks, so the join is short.
  std::vector<std::jthread> ended;
  {
    std::scoped_lock lock(threadsMutex_);
    for (const auto& id : settledIds) {
      const auto found = threads_.find(id);
      // Normal for ids reaped earlier or taken by cancelAll, as entries are kept after their
      // threads.
      if (found == threads_.end()) continue;
      ended.push_back(std::move(found->second));
      threads_.erase(found);
    }
  }
}

}  // namespace brivel::agent
