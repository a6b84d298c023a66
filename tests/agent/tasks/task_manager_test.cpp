/*
 * Checks the task manager alone, with small lambdas as the work. run starts a work on another
 * thread and hands back its id, output stream and cancel function; what the work returns or throws
 * becomes its exit status, which goes to the update callback and then to the completion callback.
 * Tests therefore wait for a task to finish before they read its final callbacks. Cancelling only
 * asks a work to stop, and the task counts as running until the work returns. The callbacks point
 * into a log on the test's stack, so the log is declared before the manager and outlives it.
 */
#include "agent/tasks/task_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using namespace std::chrono_literals;

// Records every callback, in order, per task.
class TaskCallbackLog {
 public:
  TaskManager::UpdateCallback updater() {
    return [this](const ProcessRecord& record) { add(record.id, "update", record); };
  }
  TaskManager::CompletionCallback completer() {
    return [this](const ProcessRecord& record) { add(record.id, "complete", record); };
  }
  std::vector<std::string> calls(const std::string& id) {
    std::scoped_lock lock(mutex_);
    return calls_[id];
  }
  std::size_t completions() {
    std::scoped_lock lock(mutex_);
    return completions_;
  }

 private:
  // Runs on whichever thread reports the change, hence the lock. The entry joins the callback's
  // name and the status: a work that returned "out" logs "update success:out", then "complete
  // success:out".
  void add(const std::string& id, const std::string& what, const ProcessRecord& record) {
    std::scoped_lock lock(mutex_);
    std::string status = "running";
    if (record.exitStatus) {
      switch (record.exitStatus->kind()) {
        case ExitStatus::Case::success: status = "success:" + record.exitStatus->text(); break;
        case ExitStatus::Case::failure: status = "failure:" + record.exitStatus->text(); break;
        case ExitStatus::Case::cancelled: status = "cancelled"; break;
      }
    }
    calls_[id].push_back(what + " " + status);
    if (what == "complete") ++completions_;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> calls_;
  std::size_t completions_ = 0;
};

// A work that waits until its task is stopped, then ends by cancellation.
TaskManager::Work workUntilStopped() {
  return [](const TaskWriter&, const std::shared_ptr<platform::CancellationSignal>& signal) {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    // The wait relies on an observer added after the cancel being called too, since a test may
    // cancel before the work gets this far.
    const auto observer = signal->onCancel([&] {
      std::scoped_lock lock(mutex);
      stopped = true;
      woken.notify_all();
    });
    {
      std::unique_lock lock(mutex);
      // The flag covers a cancel that lands before the wait begins, when the notification alone
      // would be lost.
      woken.wait(lock, [&] { return stopped; });
    }
    // The observer refers to this work's locals, so it must go before they do.
    signal->removeObserver(observer);
    throw platform::CancellationError();
    // Never reached, but it gives the lambda its return type; with the throw alone that would be
    // void.
    return std::optional<std::string>();
  };
}

TEST(TaskManager, OutcomesOfWorkBecomeStatusesWithCallbacksInOrder) {
  TaskCallbackLog log;
  TaskManager manager(log.updater());
  manager.setOnCompletion(log.completer());
  const auto nothing = manager.run("a", std::nullopt, [](const TaskWriter&, const auto&) {
    return std::optional<std::string>();
  });
  const auto text = manager.run("b", "call-1", [](const TaskWriter&, const auto&) {
    return std::optional<std::string>("out");
  });
  const auto failing = manager.run("c", std::nullopt, [](const TaskWriter&, const auto&) {
    throw std::runtime_error("boom");
    return std::optional<std::string>();
  });
  // The logs are read right after this, so waitUntilFinished must not return before the completion
  // callback has run.
  for (const auto* id : {&nothing.id, &text.id, &failing.id}) {
    ASSERT_TRUE(manager.waitUntilFinished(*id, test_support::kAnswerBound));
  }
  EXPECT_EQ(log.calls(nothing.id),
            (std::vector<std::string>{"update running", "update success:", "complete success:"}));
  EXPECT_EQ(log.calls(text.id), (std::vector<std::string>{"update running", "update success:out",
                                                          "complete success:out"}));
  EXPECT_EQ(log.calls(failing.id), (std::vector<std::string>{
                                       "update running", "update failure:boom",
                                       "complete failure:boom"}));
  const auto records = manager.processes();
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].summary, "a");
  EXPECT_EQ(records[1].toolCallId, "call-1");
  EXPECT_EQ(records[2].summary, "c");
  EXPECT_TRUE(manager.active().empty());
  const std::regex idForm("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  for (const auto& record : records) EXPECT_TRUE(std::regex_match(record.id, idForm));
}

TEST(TaskManager, StoppedTaskStaysRunningUntilItsWorkReturnsThenEndsCancelled) {
  TaskCallbackLog log;
  TaskManager manager(log.updater());
  manager.setOnCompletion(log.completer());
  std::atomic<bool> release = false;
  // This work ignores its signal, so only release ends it and the test can look at the time
  // between the stop request and the end.
  const auto stubborn =
      manager.run("s", std::nullopt, [&](const TaskWriter&, const auto&) {
        while (!release) std::this_thread::sleep_for(1ms);
        return std::optional<std::string>("late");
      });
  EXPECT_EQ(manager.cancel(stubborn.id), TaskStopOutcome::stopping);
  EXPECT_TRUE(manager.processes()[0].isRunning());
  EXPECT_FALSE(manager.waitUntilFinished(stubborn.id, 20ms));
  release = true;
  ASSERT_TRUE(manager.waitUntilFinished(stubborn.id, test_support::kAnswerBound));
  // The text "late" is dropped: the task was asked to stop, so it ends as cancelled even though
  // its work returned normally.
  EXPECT_EQ(log.calls(stubborn.id),
            (std::vector<std::string>{"update running", "update cancelled", "complete cancelled"}));
  EXPECT_EQ(manager.cancel(stubborn.id), TaskStopOutcome::alreadyFinished);
  EXPECT_EQ(manager.cancel("NO-SUCH-TASK"), TaskStopOutcome::notFound);
  EXPECT_EQ(log.calls(stubborn.id).size(), 3U);
}

TEST(TaskManager, FailedDeliveryIsRecordedAndReportedOnce) {
  TaskCallbackLog log;
  TaskManager manager(log.updater());
  manager.setOnCompletion([](const ProcessRecord&) { throw std::runtime_error("gone"); });
  const auto task = manager.run("d", std::nullopt, [](const TaskWriter&, const auto&) {
    return std::optional<std::string>("/tmp/out");
  });
  ASSERT_TRUE(manager.waitUntilFinished(task.id, test_support::kAnswerBound));
  // The work succeeded, so that status is reported first; the exception from the completion
  // callback then replaces it with a failure.
  EXPECT_EQ(log.calls(task.id),
            (std::vector<std::string>{"update running", "update success:/tmp/out",
                                      "update failure:completion delivery failed: gone"}));
}

TEST(TaskManager, ReplacedUpdateCallbackHearsEveryLaterChange) {
  TaskCallbackLog first;
  TaskCallbackLog second;
  TaskManager manager(first.updater());
  // Kept running until it is stopped, so the callback is surely replaced between the two status
  // changes.
  const auto task = manager.run("u", std::nullopt, workUntilStopped());
  manager.setOnUpdate(second.updater());
  (void)manager.cancel(task.id);
  ASSERT_TRUE(manager.waitUntilFinished(task.id, test_support::kAnswerBound));
  EXPECT_EQ(first.calls(task.id), std::vector<std::string>{"update running"});
  EXPECT_EQ(second.calls(task.id), std::vector<std::string>{"update cancelled"});
}

TEST(TaskManager, OutputStreamCarriesChunksAndDropsThemOnceUnread) {
  TaskManager manager;
  auto task = manager.run("w", std::nullopt, [](const TaskWriter& writer, const auto&) {
    writer.write("one");
    writer.write("two");
    return std::optional<std::string>();
  });
  EXPECT_EQ(task.output.receive(), "one");
  EXPECT_EQ(task.output.receive(), "two");
  EXPECT_EQ(task.output.receive(), std::nullopt);
}

TEST(TaskManager, HandleCancelStopsTaskAndIsHarmlessAfterTheManagerIsGone) {
  std::function<void()> cancelLater;
  {
    TaskManager manager;
    auto task = manager.run("h", std::nullopt, workUntilStopped());
    task.cancel();
    ASSERT_TRUE(manager.waitUntilFinished(task.id, test_support::kAnswerBound));
    EXPECT_EQ(manager.processes()[0].exitStatus, ExitStatus::cancelled());
    cancelLater = task.cancel;
  }
  // The copy has outlived the manager, so the call must notice that and not reach into freed
  // memory.
  cancelLater();
}

// A work may hold its own manager, as a scheduled sub-agent does through its tools; when the
// work is the last owner, the manager ends on that task's thread, which it cannot join.
TEST(TaskManager, ManagerWhoseLastOwnerIsItsOwnTaskEndsWithIt) {
  std::promise<void> destroyed;
  auto ended = destroyed.get_future();
  // The deleter signals after delete returns, so the future shows that the destructor has finished
  // and not just begun.
  std::shared_ptr<TaskManager> manager(new TaskManager(), [&destroyed](TaskManager* gone) {
    delete gone;
    destroyed.set_value();
  });
  std::promise<void> release;
  auto released = release.get_future().share();
  (void)manager->run("self-owned", std::nullopt,
                     [owner = manager, released](const TaskWriter&, const auto&) {
                       released.wait();
                       return std::optional<std::string>();
                     });
  // Dropped before the release, so the work's copy is the last owner and the manager is destroyed
  // from the task's thread.
  manager.reset();
  release.set_value();
  EXPECT_EQ(ended.wait_for(test_support::kAnswerBound), std::future_status::ready);
}

// 3,000 scheduled processes used to make 3,001 threads. Finished tasks free their place.
TEST(TaskManager, RefusesTasksPastTheLimitUntilOneEnds) {
  TaskManager manager;
  std::vector<std::string> ids;
  for (std::size_t index = 0; index < TaskManager::kMaxActiveTasks; ++index) {
    ids.push_back(manager.run("wait", std::nullopt, workUntilStopped()).id);
  }
  try {
    (void)manager.run("one more", std::nullopt, workUntilStopped());
    ADD_FAILURE() << "started a task past the limit";
  } catch (const TaskManager::LimitError& error) {
    // The number in the text must match kMaxActiveTasks.
    EXPECT_STREQ(error.what(),
                 "Error: this session already has 64 tasks running or scheduled. Wait for one "
                 "to finish or stop one with TaskStop before starting another.");
  }
  EXPECT_EQ(manager.processes().size(), TaskManager::kMaxActiveTasks);
  EXPECT_EQ(manager.cancel(ids.front()), TaskStopOutcome::stopping);
  // cancel only asks; the place is free once the work has ended, so the next run must wait for
  // that.
  ASSERT_TRUE(manager.waitUntilFinished(ids.front(), test_support::kAnswerBound));
  // The tasks still waiting at this point rely on the manager's destructor to stop them when the
  // test returns.
  EXPECT_NO_THROW((void)manager.run("after one ended", std::nullopt, workUntilStopped()));
}

TEST(TaskManagerThreads, RunsAndStopsAThousandTasksWithEveryCallbackOnce) {
  constexpr int kTasks = 1000;
  TaskCallbackLog log;
  std::vector<std::string> ids;
  {
    // Room for every task at once: this is about the threads, not the limit.
    TaskManager manager(log.updater(), kTasks);
    manager.setOnCompletion(log.completer());
    std::mutex idsMutex;
    std::vector<std::jthread> starters;
    for (int starter = 0; starter < 4; ++starter) {
      starters.emplace_back([&, starter] {
        // Each starter takes every fourth index, so starter 1 runs 1, 5, 9 and so on. Odd indexes
        // finish by themselves; of the 500 even ones, the 250 divisible by four are cancelled at
        // once and the other 250 are left for cancelAll.
        for (int index = starter; index < kTasks; index += 4) {
          auto task = index % 2 == 0
                          ? manager.run("t", std::nullopt, workUntilStopped())
                          : manager.run("t", std::nullopt, [](const TaskWriter& writer,
                                                                  const auto&) {
                              writer.write("chunk");
                              return std::optional<std::string>("done");
                            });
          if (index % 4 == 0) manager.cancel(task.id);
          std::scoped_lock lock(idsMutex);
          ids.push_back(task.id);
        }
      });
    }
    // Joins the starters, so that no task is started after cancelAll has gone through them.
    starters.clear();
    manager.cancelAll();
    // For this to hold, cancelAll has to wait for the works to end, not just signal them.
    for (const auto& record : manager.processes()) EXPECT_FALSE(record.isRunning());
  }
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kTasks));
  EXPECT_EQ(log.completions(), static_cast<std::size_t>(kTasks));
  for (const auto& id : ids) {
    const auto calls = log.calls(id);
    ASSERT_EQ(calls.size(), 3U) << id;
    EXPECT_EQ(calls[0], "update running");
    // Cuts off "update " (7 characters) and "complete " (9) so that the statuses can be compared.
    // Which status it is stays open, because cancelAll may catch an odd task before it finishes.
    EXPECT_EQ(calls[1].substr(7), calls[2].substr(9));
  }
}

}  // namespace
}  // namespace brivel::agent
