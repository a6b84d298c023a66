/*
 * Tests the tools that start, schedule, inspect and stop background tasks, together with the text
 * and time helpers around them. Fixture tests hand JSON arguments to a tool, which works through a
 * shared task manager and an execution environment, a real one unless the test swaps in a fake. A
 * task runs on its own thread, so a test takes the task id from the result details and usually
 * waits for the task to end before it compares the record and the output file. The closing tests
 * call the completion text, run time and action label functions directly, without starting a task.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "agent/env/posix_execution_env.hpp"
#include "agent/tasks/background_command.hpp"
#include "agent/tasks/cancel_task_tool.hpp"
#include "agent/tasks/run_at.hpp"
#include "agent/tasks/run_process_tool.hpp"
#include "agent/tasks/schedule_process_tool.hpp"
#include "agent/tasks/sub_agent_action_label.hpp"
#include "agent/tasks/task_completion_text.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_status_tool.hpp"
#include "agent/tools/support/fake_execution_env.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/channel.hpp"
#include "platform/json_coding.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using namespace std::chrono_literals;

// Arguments are given as JSON text so that a test can pass wrong types or no object at all, such
// as [] or {"command":5}.
JSONValue parseArgs(const std::string& text) {
  return platform::decode<JSONValue>(platform::parseJson(text));
}

// The size check is not fatal, but at(0) throws on empty content, so a result without blocks still
// fails the test. The first block must hold text.
std::string resultText(const AgentToolResult& result) {
  EXPECT_EQ(result.content.size(), 1U);
  return result.content.at(0).getIf<ContentBlock::Text>()->text;
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so a
// test that expects text fails on the comparison.
std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// gtest builds a new fixture object for each test, so directory, environment and manager are not
// shared between tests. A test may replace env or manager, but must do so before it makes its
// tools and calls, which take what the members hold at that moment.
class TaskToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run at the same time out
    // of each other's files.
    directory = std::filesystem::temp_directory_path() /
                ("brivel-tasks-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    env = std::make_shared<PosixExecutionEnv>(directory.string());
  }
  void TearDown() override {
    // Commands may still be running here, such as the sleep 60 of the time limit test, so they are
    // cancelled before the directory given to env is removed.
    manager->cancelAll();
    std::filesystem::remove_all(directory);
  }

  // Passes no update callback and a new signal that nobody cancels, so a task can end only by
  // itself, by its timeout or through the manager. env is read at the time of the call, so a
  // swapped environment counts from the next call on.
  AgentToolResult call(const AgentTool& tool, const std::string& args) {
    return tool.execute("call-1", parseArgs(args), env, {},
                        std::make_shared<platform::CancellationSignal>());
  }

  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // when the path is returned. An existing file of the same name is replaced.
  std::string writeFile(const std::string& name, const std::string& content) {
    const auto path = (directory / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Waits for a task to end: the manager's records change only from the task's thread.
  ProcessRecord finished(const std::string& id) {
    // A wait that runs out is recorded as a failure but does not end the test, so the record
    // returned may then still be running.
    EXPECT_TRUE(manager->waitUntilFinished(id, test_support::kAnswerBound));
    for (const auto& record : manager->processes()) {
      if (record.id == id) return record;
    }
    // An unknown id fails the test here, and the empty record lets the caller's remaining checks
    // run.
    ADD_FAILURE() << "no record " << id;
    return {};
  }

  std::filesystem::path directory;
  std::shared_ptr<ExecutionEnv> env;
  std::shared_ptr<TaskManager> manager = std::make_shared<TaskManager>();
};

// Bad arguments come back as ordinary result text with null details, not as exceptions, and must
// be refused before a task is registered with the manager.
TEST_F(TaskToolsTest, ArgumentErrorsStartNothing) {
  const RunProcessTool monitor(manager);
  const ScheduleProcessTool schedule(manager);
  const TaskStatusTool status(manager);
  const CancelTaskTool stop(manager);
  // The rows pin which message wins. A run_at of "in inf days" cannot be parsed, while "in 1e30
  // days" parses and is then refused as too far ahead. "in 0 minutes" is refused because the time
  // must lie strictly after now. The timeout bound is inclusive by its message, and 3153600001 is
  // one past it.
  const struct {
    const AgentTool* tool;
    const char* args;
    const char* text;
  } cases[] = {
      {&monitor, "{}", "Error: command is required"},
      {&monitor, R"({"command":""})", "Error: command is required"},
      {&monitor, R"({"command":5})", "Error: command is required"},
      {&monitor, "[]", "Error: command is required"},
      {&monitor, R"({"command":"true","timeout":-1})",
       "Error: timeout must be a whole number of seconds from 0 to 3153600000"},
      {&monitor, R"({"command":"true","timeout":3153600001})",
       "Error: timeout must be a whole number of seconds from 0 to 3153600000"},
      {&monitor, R"({"command":"true","timeout":1e12})",
       "Error: timeout must be a whole number of seconds from 0 to 3153600000"},
      {&schedule, R"({"command":"true"})", "Error: command and run_at are required"},
      {&schedule, R"({"command":"","run_at":"in 1 day"})", "Error: command and run_at are required"},
      {&schedule, R"({"command":"true","run_at":5})", "Error: command and run_at are required"},
      {&schedule, R"({"command":"true","run_at":"2025-06-01T09:00:00"})",
       "Error: could not parse run_at \"2025-06-01T09:00:00\". Use ISO 8601 or \"in N "
       "minutes/hours/days\"."},
      {&schedule, R"({"command":"true","run_at":""})",
       "Error: could not parse run_at \"\". Use ISO 8601 or \"in N minutes/hours/days\"."},
      {&schedule, R"({"command":"true","run_at":"in inf days"})",
       "Error: could not parse run_at \"in inf days\". Use ISO 8601 or \"in N "
       "minutes/hours/days\"."},
      {&schedule, R"({"command":"true","run_at":"2020-01-01T00:00:00Z"})",
       "Error: run_at must be in the future."},
      {&schedule, R"({"command":"true","run_at":"in 0 minutes"})",
       "Error: run_at must be in the future."},
      {&schedule, R"({"command":"true","run_at":"in -5 minutes"})",
       "Error: run_at must be in the future."},
      {&schedule, R"({"command":"true","run_at":"in 1e30 days"})",
       "Error: run_at must be at most 366 days ahead."},
      {&schedule, R"({"command":"true","run_at":"in 1 day","timeout":-3})",
       "Error: timeout must be from 0 to 3153600000 seconds."},
      {&schedule, R"({"command":"true","run_at":"in 1 day","timeout":1e10})",
       "Error: timeout must be from 0 to 3153600000 seconds."},
      {&status, R"({"id":5})", "Error: id is required"},
      {&status, R"({"id":"nope"})", "Task nope not found."},
      {&stop, "{}", "Error: id is required"},
      {&stop, R"({"id":"nope"})", "Task nope not found."},
  };
  for (const auto& entry : cases) {
    const auto result = call(*entry.tool, entry.args);
    EXPECT_EQ(resultText(result), entry.text) << entry.tool->name() << " " << entry.args;
    EXPECT_TRUE(result.details.isNull());
  }
  // Checked once after the loop, since a record left by any of the rows would still be listed.
  EXPECT_TRUE(manager->processes().empty());
}

// A refused task used to leave its empty output folder behind, one per refusal.
TEST_F(TaskToolsTest, TasksRefusedAtTheLimitLeaveNoOutputFolder) {
  // A limit of 0 makes the manager refuse the very first task.
  manager = std::make_shared<TaskManager>(TaskManager::UpdateCallback{}, 0);
  // A temporary root of its own lets the test see each folder the tools create, without other
  // programs' files in the way.
  const auto tempRoot = directory / "private-temp";
  env = std::make_shared<PosixExecutionEnv>(directory.string(),
                                            PosixExecutionEnvSettings{.temporaryDirectory = tempRoot.string()});
  const RunProcessTool monitor(manager);
  const ScheduleProcessTool schedule(manager);
  // Reaching the limit is thrown as LimitError, unlike bad arguments, which are answered with
  // text.
  EXPECT_THROW((void)call(monitor, R"({"command":"true"})"), TaskManager::LimitError);
  EXPECT_THROW((void)call(schedule, R"({"command":"true","run_at":"in 1 day"})"),
               TaskManager::LimitError);
  // Both outcomes are fine: the root was never created, or it was created and is empty again.
  EXPECT_TRUE(!std::filesystem::exists(tempRoot) || std::filesystem::is_empty(tempRoot));
}

// A task keeps its time limit itself, so it may be longer than any command of a turn may run.
TEST_F(TaskToolsTest, TimeLimitsOfAnyLengthAreTaken) {
  const RunProcessTool monitor(manager);
  const ScheduleProcessTool schedule(manager);
  // The id lies in the details object, and at() throws if the key is absent, so a refused call
  // cannot pass unnoticed.
  const auto idOf = [](const AgentToolResult& result) {
    return *result.details.getIf<JSONValue::Object>()->at("taskId").getIf<std::string>();
  };
  const auto longMonitor = call(monitor, R"({"command":"sleep 60","timeout":10800})");
  EXPECT_TRUE(resultText(longMonitor).starts_with("Monitor started")) << resultText(longMonitor);
  const auto scheduled =
      call(schedule, R"({"command":"true","run_at":"in 1 day","timeout":10800})");
  EXPECT_NE(resultText(scheduled).find("(timeout 10800s)."), std::string::npos)
      << resultText(scheduled);
  // The message shows whole seconds with the fraction cut off, so 0.5 reads as 0s. The call is
  // still accepted, since 0.5 lies within the allowed range.
  const auto immediate = call(schedule, R"({"command":"true","run_at":"in 1 day","timeout":0.5})");
  EXPECT_NE(resultText(immediate).find("(timeout 0s)."), std::string::npos);
  // Records are listed in the order the tasks were started, so the monitor, started first, is at
  // index 0 ahead of the two scheduled tasks.
  EXPECT_TRUE(manager->processes()[0].isRunning());
  EXPECT_EQ(manager->processes()[0].id, idOf(longMonitor));
}

// A server that prints without end: its file keeps the newest output, from a line's start.
TEST_F(TaskToolsTest, OutputFileKeepsTheNewestOutput) {
  const auto path = (directory / "output.txt").string();
  // The receiver is not read, but its name keeps the channel's other end alive while the command
  // runs.
  auto [sender, receiver] = platform::Channel<std::string>::make();
  const auto signal = std::make_shared<platform::CancellationSignal>();
  // seq prints 108894 bytes here, far more than the limit of 1000 passed last, so the file has to
  // be cut along the way.
  EXPECT_EQ(runBackgroundCommand(env, "seq 1 20000", path, std::nullopt,
                                 TaskWriter(std::move(sender)), signal, 1000),
            path);
  const auto text = readWholeFile(path);
  ASSERT_TRUE(text.starts_with(kBackgroundOutputCutLine)) << text.substr(0, 100);
  // Between cuts the file may grow past the limit, up to twice its size, and the cut line comes on
  // top of that.
  EXPECT_LE(text.size(), 2000 + kBackgroundOutputCutLine.size());
  EXPECT_TRUE(text.ends_with("\n19999\n20000\n"));
  // Whole lines, in order, with none missing after the cut.
  const auto lines = text.substr(kBackgroundOutputCutLine.size());
  // The first number kept depends on where the cut fell, so it is read from the file and the rest
  // is rebuilt from it. Had the cut left a partial line, such as 9701 from 19701, the rebuilt text
  // would start at 9701 and differ from the file.
  auto expected = std::stoi(lines.substr(0, lines.find('\n')));
  std::string rebuilt;
  for (; expected <= 20000; ++expected) rebuilt += std::to_string(expected) + "\n";
  EXPECT_EQ(lines, rebuilt);
}

// Follows one command through its three views: the output file, the status tool and the completion
// text. All of them must show the same output, with the exit code mark at the end.
TEST_F(TaskToolsTest, MonitorRecordsOutputAndExitCodeAndTaskStatusShowsThem) {
  const RunProcessTool monitor(manager);
  const TaskStatusTool status(manager);
  const auto result = call(monitor, R"({"command":"echo hi; exit 3"})");
  const auto* details = result.details.getIf<JSONValue::Object>();
  ASSERT_NE(details, nullptr);
  const auto id = *details->at("taskId").getIf<std::string>();
  const auto path = *details->at("outputPath").getIf<std::string>();
  EXPECT_EQ(resultText(result),
            "Monitor started (task " + id + "). Output: " + path +
                "\nThe process is running in the background. Use TaskStatus(\"" + id +
                "\") to check output at any time.\nBriefly tell the user what you started and "
                "end your response.");
  // The file and the record are complete only after the task has ended, so the wait comes before
  // the checks below.
  const auto record = finished(id);
  // No summary was given, so the command itself takes its place.
  EXPECT_EQ(record.summary, "echo hi; exit 3");
  // A nonzero exit code does not make the task fail. The task succeeds with the path of its output
  // as the result, and the code 3 is found only in the file's closing mark.
  EXPECT_EQ(record.exitStatus, ExitStatus::success(path));
  EXPECT_EQ(readWholeFile(path), "hi\n\n[exit code 3]");
  EXPECT_EQ(resultText(call(status, R"({"id":")" + id + R"("})")),
            "Task 'echo hi; exit 3' completed.\nhi\n\n[exit code 3]");
  EXPECT_EQ(taskCompletionText(record),
            "<task-mailbox>\n<task-id>" + id +
                "</task-id>\n<summary>echo hi; exit 3</summary>\n<status>completed</status>\n"
                "<result>\nhi\n\n[exit code 3]\n</result>\n</task-mailbox>");
}

// Covers a task seen while it runs, then stopped, then stopped again. The status text changes with
// the state, and the second stop must say that there was nothing left to stop.
TEST_F(TaskToolsTest, RunningMonitorShowsOutputSoFarAndStopsPromptly) {
  const RunProcessTool monitor(manager);
  const TaskStatusTool status(manager);
  const CancelTaskTool stop(manager);
  const auto result =
      call(monitor, R"({"command":"echo started; sleep 60","summary":"server"})");
  const auto id = *result.details.getIf<JSONValue::Object>()->at("taskId").getIf<std::string>();
  const auto path =
      *result.details.getIf<JSONValue::Object>()->at("outputPath").getIf<std::string>();
  // The escaped bytes are the UTF-8 form of a long dash, and the literal is split after them.
  const auto runningText =
      "Task 'server' is still running. A mailbox item will be sent automatically when it "
      "completes \xE2\x80\x94 no need to poll.\nOutput so far:\nstarted\n";
  (void)test_support::eventually(
      [&] { return resultText(call(status, R"({"id":")" + id + R"("})")) == runningText; });
  // The polling result above is dropped on purpose: if the text never appears, this comparison
  // fails and shows what the tool said instead.
  EXPECT_EQ(resultText(call(status, R"({"id":")" + id + R"("})")), runningText);
  EXPECT_EQ(resultText(call(stop, R"({"id":")" + id + R"("})")), "Task " + id + " stopped.");
  // A cancelled task's status leaves out the output, which stays readable in the file.
  EXPECT_EQ(resultText(call(status, R"({"id":")" + id + R"("})")),
            "Task 'server' was cancelled.");
  // Nothing waits between the stop and this read, so the mark must already be in the file by then.
  EXPECT_EQ(readWholeFile(path), "started\n\n[cancelled]");
  EXPECT_EQ(resultText(call(stop, R"({"id":")" + id + R"("})")),
            "Task " + id + " had already finished.");
}

// The command prints nothing, so the file holds the mark alone. The mark starts with a line break,
// which sets it apart from output that came before it.
TEST_F(TaskToolsTest, MonitorTimeOutIsMarked) {
  const RunProcessTool monitor(manager);
  const auto result = call(monitor, R"({"command":"sleep 30","timeout":1})");
  const auto* details = result.details.getIf<JSONValue::Object>();
  const auto record = finished(*details->at("taskId").getIf<std::string>());
  EXPECT_EQ(readWholeFile(*details->at("outputPath").getIf<std::string>()), "\n[timed out]");
  EXPECT_FALSE(record.isRunning());
}

// A Monitor runs until it exits or is stopped, or until the timeout it was given, which the
// task keeps itself: the environment is never asked for a limit.
TEST_F(TaskToolsTest, MonitorLeavesNoTimeLimitToTheEnvironment) {
  // The third row matters most: a timeout of 90 is accepted by the tool, yet the options that
  // reach the environment must look the same as with no timeout.
  const struct {
    std::string args;
    bool hasTimeLimit;
    std::optional<int64_t> timeoutMs;
  } cases[] = {
      {R"({"command":"serve"})", false, std::nullopt},
      {R"({"command":"serve","timeout":null})", false, std::nullopt},
      {R"({"command":"serve","timeout":90})", false, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.args);
    // A new fake for each row means its list of options holds that row's command alone. The typed
    // pointer is kept because env knows only the base interface.
    const auto fake = std::make_shared<FakeExecutionEnv>();
    env = fake;
    const RunProcessTool monitor(manager);
    const auto result = call(monitor, row.args);
    (void)finished(*result.details.getIf<JSONValue::Object>()->at("taskId").getIf<std::string>());
    // Read after the task has finished, because the command is started from the task's thread and
    // might not have reached the fake before.
    const auto options = fake->execOptions();
    ASSERT_EQ(options.size(), 1U);
    EXPECT_EQ(options[0].hasTimeLimit, row.hasTimeLimit);
    EXPECT_EQ(options[0].timeoutMs, row.timeoutMs);
  }
}

// The first half lets a scheduled command fire, the second stops one that is a day away.
TEST_F(TaskToolsTest, ScheduledProcessRunsLaterAndStoppingBeforeFireRunsNothing) {
  const ScheduleProcessTool schedule(manager);
  const CancelTaskTool stop(manager);
  // The timeout of 90.9 is shown as 90s, cut and not rounded.
  const auto soon = call(schedule, R"({"command":"echo fired","run_at":"in 1 second","timeout":90.9})");
  const auto* details = soon.details.getIf<JSONValue::Object>();
  ASSERT_NE(details, nullptr);
  const auto id = *details->at("taskId").getIf<std::string>();
  const auto fireAt = *details->at("fireAt").getIf<std::string>();
  EXPECT_EQ(resultText(soon),
            "ScheduleProcess (task " + id + "): will run at " + fireAt +
                " (timeout 90s).\nSession-only \xE2\x80\x94 not persisted across restarts. Use "
                "TaskStop(\"" + id + "\") to cancel.");
  // The summary repeats the fireAt text of the details, so the two must be formatted alike.
  EXPECT_EQ(finished(id).summary, "scheduled: echo fired @ " + fireAt);
  // An exit code of 0 adds no mark, so the file holds the bare output.
  EXPECT_EQ(readWholeFile(*details->at("outputPath").getIf<std::string>()), "fired\n");

  const auto later = call(schedule, R"({"command":"echo no","run_at":"in 1 day"})");
  const auto* laterDetails = later.details.getIf<JSONValue::Object>();
  const auto laterId = *laterDetails->at("taskId").getIf<std::string>();
  EXPECT_EQ(resultText(call(stop, R"({"id":")" + laterId + R"("})")),
            "Task " + laterId + " stopped.");
  EXPECT_EQ(finished(laterId).exitStatus, ExitStatus::cancelled());
  // The command never started, so there is no output file, unlike a running monitor, whose file
  // ends with a cancelled mark.
  EXPECT_FALSE(std::filesystem::exists(*laterDetails->at("outputPath").getIf<std::string>()));
}

// Two limits apply. The completion text shows up to 8192 bytes whole and otherwise the first 1024,
// while the status tool shows up to 51200 bytes whole and otherwise the first 2048. Each limit is
// tested at its exact size and one byte above.
TEST_F(TaskToolsTest, OutputFilesAreBoundedByTheirLimits) {
  const auto exact = writeFile("exact", std::string(8192, 'a'));
  EXPECT_EQ(taskResultText(exact), std::string(8192, 'a'));
  const auto over = writeFile("over", std::string(8193, 'b'));
  EXPECT_EQ(taskResultText(over), std::string(1024, 'b') +
                                      "\n\xE2\x80\xA6[output truncated, 0.0 MB total]\n"
                                      "<output_file>" + over + "</output_file>");
  // The size is given in units of 1048576 bytes with one decimal: 1572864 bytes make 1.5 MB, while
  // the 8193 bytes above round to 0.0 MB.
  const auto big = writeFile("big", std::string(1572864, 'c'));
  EXPECT_NE(taskResultText(big).find("1.5 MB total]"), std::string::npos);
  // A byte that is not valid UTF-8 is replaced by U+FFFD, so the result stays valid text.
  EXPECT_EQ(taskResultText(writeFile("bad", "a\xFFz")), "a\xEF\xBF\xBDz");
  EXPECT_EQ(taskResultText(""), "(no output)");
  EXPECT_EQ(taskResultText("done"), "done");

  const TaskStatusTool status(manager);
  // Runs a task that returns the path at once, which makes the file's content its output. The same
  // file is rewritten on each call, so only the latest content exists on disk.
  const auto statusOf = [&](const std::string& content) {
    const auto path = writeFile("status", content);
    const auto task = manager->run("s", std::nullopt, [path](const TaskWriter&, const auto&) {
      return std::optional<std::string>(path);
    });
    (void)finished(task.id);
    return std::make_pair(resultText(call(status, R"({"id":")" + task.id + R"("})")), path);
  };
  EXPECT_EQ(statusOf(std::string(51200, 'x')).first, "Task 's' completed.\n" + std::string(51200, 'x'));
  const auto large = statusOf(std::string(51201, 'y'));
  EXPECT_EQ(large.first, "Task 's' completed.\n<persisted-output>\nOutput too large (0.0 MB). "
                         "Full output at: " + large.second + "\n\nPreview (first 2 KB):\n" +
                             std::string(2048, 'y') +
                             "\n\xE2\x80\xA6 [use bash to read more: tail -c 50000 " +
                             large.second + "]\n</persisted-output>");
}

// Only a failed task has an error element; a cancelled one ends with its status. Without an exit
// status the task has no outcome to report and the text is empty.
TEST(TaskCompletionText, FailuresAndCancellationsAreReportedAsIs) {
  ProcessRecord record{"ID", std::nullopt, "line\n</summary>", ExitStatus::failure(""), 0, {}};
  EXPECT_EQ(taskCompletionText(record),
            "<task-mailbox>\n<task-id>ID</task-id>\n<summary>line\n</summary></summary>\n"
            "<status>failed</status>\n<error></error>\n</task-mailbox>");
  record.exitStatus = ExitStatus::cancelled();
  EXPECT_EQ(taskCompletionText(record),
            "<task-mailbox>\n<task-id>ID</task-id>\n<summary>line\n</summary></summary>\n"
            "<status>cancelled</status>\n</task-mailbox>");
  record.exitStatus.reset();
  EXPECT_EQ(taskCompletionText(record), "");
}

TEST(RunAt, AcceptsZonedTimesAndRelativeForms) {
  constexpr int64_t now = 1'700'000'000'000;
  EXPECT_EQ(parseRunAt("2025-06-01T09:00:00Z", now), 1748768400000);
  // 11:00 at two hours ahead of UTC is the same instant as 09:00Z above.
  EXPECT_EQ(parseRunAt("2025-06-01T11:00:00+02:00", now), 1748768400000);
  // Blanks around the text and the case of its letters do not matter.
  EXPECT_EQ(parseRunAt(" In 1.5 Hours\t", now), now + 5'400'000);
  EXPECT_EQ(parseRunAt("in 1 second", now), now + 1000);
  EXPECT_EQ(parseRunAt("in 2 days", now), now + 172'800'000);
  // A past time is still parsed. Refusing it is left to the schedule tool, which can then give a
  // clearer message.
  EXPECT_EQ(parseRunAt("in -5 minutes", now), now - 300'000);
  // A time without a zone is ambiguous and so is refused, as are fractions of a second, doubled
  // spaces, short or unknown units and trailing words.
  for (const char* rejected :
       {"2025-06-01T09:00:00", "2025-06-01T09:00:00.5Z", "in  5 minutes", "in 5 mins",
        "in 2 weeks", "5 minutes", "in 5 minutes now", "tomorrow", "", "in nan days",
        "in 5\nminutes"}) {
    EXPECT_EQ(parseRunAt(rejected, now), std::nullopt) << rejected;
  }
  // This many days would not fit in 64 bits of milliseconds. The result must still lie beyond the
  // limit, so that the tool reports a time too far ahead.
  EXPECT_GT(*parseRunAt("in 1e300 days", now), now + kMaxScheduleAheadMs);
  EXPECT_EQ(formatDate(1748768400000), "2025-06-01T09:00:00Z");
}

// Commands are labelled by their first line, trimmed and cut after 60 characters, and files by the
// last part of their path. Names are matched with their case: read has a label of its own, Read
// falls back to the general one.
TEST(SubAgentActionLabel, LabelsByToolName) {
  const std::string seventy(70, 'x');
  // The line separator U+2028 ends a line too. Its literal is split before the b, because b is a
  // hex digit and would otherwise join the escape. A command of line breaks alone has no line to
  // show and is returned whole.
  const struct {
    const char* tool;
    JSONValue args;
    std::string label;
  } cases[] = {
      {"bash", JSONValue::object({{"command", "  git status  \nls"}}), "$ git status"},
      {"bash", JSONValue::object({{"command", seventy}}),
       "$ " + std::string(60, 'x') + "\xE2\x80\xA6"},
      {"bash", JSONValue::object({{"command", std::string(60, 'x')}}), "$ " + std::string(60, 'x')},
      {"bash", JSONValue::object({{"command", "\n\n"}}), "$ \n\n"},
      {"bash", JSONValue::object({{"command", ""}}), "$ "},
      {"bash", JSONValue::object({{"command", "   \nls"}}), "$ "},
      {"bash", JSONValue::object({{"command", "a\xE2\x80\xA8" "b"}}), "$ a"},
      {"bash", JSONValue::object({{"command", 5}}), "Running bash"},
      {"bash", JSONValue::object({}), "Running bash"},
      {"read", JSONValue::object({{"path", "/a/b/c.txt"}}), "Reading c.txt"},
      {"read", JSONValue::object({{"path", "/a/b/"}}), "Reading b"},
      {"read", JSONValue::object({{"path", "notes.md"}}), "Reading notes.md"},
      {"read", JSONValue::object({{"path", "/"}}), "Reading "},
      {"read", JSONValue::object({{"path", "a//"}}), "Reading "},
      {"write", JSONValue::object({}), "Writing ..."},
      {"edit", JSONValue::object({{"path", ""}}), "Editing ..."},
      {"Monitor", nullptr, "Starting Monitor"},
      {"Agent", nullptr, "Spawning Agent"},
      {"ScheduleAgent", nullptr, "Scheduling"},
      {"TaskStatus", nullptr, "Checking task"},
      {"TaskStop", nullptr, "Stopping task"},
      {"ScheduleProcess", nullptr, "Using ScheduleProcess"},
      {"Read", nullptr, "Using Read"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(subAgentActionLabel(entry.tool, entry.args), entry.label) << entry.tool;
  }
}

}  // namespace
}  // namespace brivel::agent
