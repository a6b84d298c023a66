/*
 * Checks the tool that runs a sub-agent at a later time, from argument checks to the session it
 * leaves behind. A call captures a blueprint at once and hands the waiting work to a TaskManager;
 * when the time comes, a child session is made and the sub-agent answers from the fixture's
 * scripted stream. Tests either set a time minutes ahead and cancel, or one 0.05 seconds ahead and
 * wait for the end. A recording library shows which sessions were made.
 */
#include "agent/tasks/schedule_tool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "agent/harness/harness_test_support.hpp"
#include "agent/session/session_library.hpp"
#include "agent/tasks/task_manager.hpp"
#include "platform/clock.hpp"
#include "platform/iso8601.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

using namespace std::chrono_literals;
using harness_testing::HarnessFixture;
using testing::textReplyEvents;

// Expected again at the head of the sub-agent's system prompt.
constexpr const char* kParentPrompt = "parent prompt";

// The fixture's library, remembering the sessions it makes.
class RecordingSessionLibrary final : public SessionLibrary {
 public:
  explicit RecordingSessionLibrary(std::shared_ptr<SessionLibrary> inner)
      : inner_(std::move(inner)) {}

  ManagedSession create(const SessionCreateOptions& options) override {
    // The inner library has finished before remember() takes the lock, so the lock covers only the
    // list.
    return remember(inner_->create(options));
  }
  std::shared_ptr<SessionManager> open(const SessionMetadata& metadata) override {
    return inner_->open(metadata);
  }
  SessionListResult list(const SessionListOptions& options) override {
    return inner_->list(options);
  }
  void updateMetadata(const SessionMetadata& metadata) override {
    inner_->updateMetadata(metadata);
  }
  void deleteSession(const SessionMetadata& metadata, bool hard) override {
    inner_->deleteSession(metadata, hard);
  }
  ManagedSession fork(const SessionMetadata& source, const std::optional<std::string>& entryId,
                      const SessionForkOptions& options) override {
    return remember(inner_->fork(source, entryId, options));
  }
  ManagedSession importFile(const std::filesystem::path& file) override {
    // Passed through without being recorded, unlike create and fork.
    return inner_->importFile(file);
  }

  // Returns a copy made under the lock, since scheduled work can add a session on another thread
  // while a test reads.
  std::vector<ManagedSession> made() {
    std::scoped_lock lock(mutex_);
    return made_;
  }

 private:
  ManagedSession remember(ManagedSession session) {
    std::scoped_lock lock(mutex_);
    made_.push_back(session);
    return session;
  }

  std::shared_ptr<SessionLibrary> inner_;
  std::mutex mutex_;
  std::vector<ManagedSession> made_;
};

// Schedules sub-agents of the fixture's session, from a blueprint like the harness captures.
struct ScheduleFixture {
  // Must come before `env` and `library`, whose initializers read from it.
  HarnessFixture parent;
  std::shared_ptr<PosixExecutionEnv> env =
      std::make_shared<PosixExecutionEnv>(parent.scratch.path().string());
  std::shared_ptr<RecordingSessionLibrary> library =
      std::make_shared<RecordingSessionLibrary>(parent.library);
  // Counts the blueprints taken: still 0 after a refusal, 1 as soon as work is scheduled.
  int captures = 0;
  // Declared last: its destructor stops and joins the scheduled work, which uses the above.
  std::shared_ptr<TaskManager> manager = std::make_shared<TaskManager>();

  AgentToolResult schedule(const JSONValue& args) {
    // The tool lives only for this call, while the work it scheduled goes on in `manager`.
    const ScheduleTool tool(manager, [this] {
      ++captures;
      SubHarnessBlueprint blueprint;
      blueprint.parentMeta = parent.managed.metadata;
      blueprint.model = harness_testing::scriptedModel();
      blueprint.env = env;
      // The sub-agent draws on the parent's script, so parent.stream.contexts() shows what it was
      // sent.
      blueprint.streamFn = parent.stream.fn();
      blueprint.parentSystemPromptProvider = [](const SystemPromptContext&) {
        return std::string(kParentPrompt);
      };
      blueprint.sessionLibrary = library;
      return blueprint;
    });
    return tool.execute("call-1", args, env, {}, std::make_shared<platform::CancellationSignal>());
  }
};

// Expects the first block to be text: at(0) throws if there is no content, but another kind of
// block would be a null dereference.
std::string scheduleResultText(const AgentToolResult& result) {
  return result.content.at(0).getIf<ContentBlock::Text>()->text;
}

TEST(ScheduleTool, RefusesBadArgumentsAndTimesWithoutSchedulingAnything) {
  const std::string required = "Error: prompt and run_at are required";
  const std::string future = "Error: run_at must be in the future.";
  // The cases go from missing or wrongly typed arguments, through times that can't be read, to
  // times out of range. A date and time without a zone counts as unreadable, while the one ending
  // in Z is read and found to be past. "in 0 minutes" is not in the future, and 1e300 days must
  // end in the limit's message although no clock value could hold it.
  const struct {
    JSONValue args;
    std::string expected;
  } cases[] = {
      {JSONValue::array({}), required},
      {JSONValue::object({{"run_at", "in 5 minutes"}}), required},
      {JSONValue::object({{"prompt", ""}, {"run_at", "in 5 minutes"}}), required},
      {JSONValue::object({{"prompt", "p"}, {"run_at", 5}}), required},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "tomorrow"}}),
       "Error: could not parse run_at \"tomorrow\". Use ISO 8601 or \"in N minutes/hours/days\"."},
      {JSONValue::object({{"prompt", "p"}, {"run_at", ""}}),
       "Error: could not parse run_at \"\". Use ISO 8601 or \"in N minutes/hours/days\"."},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "2025-06-01T09:00:00"}}),
       "Error: could not parse run_at \"2025-06-01T09:00:00\". Use ISO 8601 or \"in N "
       "minutes/hours/days\"."},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "2020-01-01T00:00:00Z"}}), future},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "in -5 minutes"}}), future},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "in 0 minutes"}}), future},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "in 1e300 days"}}),
       "Error: run_at must be at most 366 days ahead."},
      {JSONValue::object({{"prompt", "p"}, {"run_at", "9999-01-01T00:00:00Z"}}),
       "Error: run_at must be at most 366 days ahead."},
  };
  ScheduleFixture fixture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto result = fixture.schedule(c.args);
    EXPECT_EQ(scheduleResultText(result), c.expected);
    EXPECT_TRUE(result.details.isNull());
  }
  // Refusals come before the blueprint is captured and before the manager hears of a task.
  EXPECT_EQ(fixture.captures, 0);
  EXPECT_TRUE(fixture.manager->processes().empty());
}

TEST(ScheduleTool, WaitsForItsTimeAndStoppedMeanwhileMakesNoSession) {
  ScheduleFixture fixture;
  // Longer than the 50 characters the task summary keeps, so the cut shows below.
  const std::string prompt(80, 'p');
  // Together with the clock read after the call this brackets the fire time: five minutes are
  // 300'000 ms, and the lower bound allows one second less, as fireAt is read back from its text.
  const auto before = platform::currentTimeMs();
  const auto result = fixture.schedule(
      JSONValue::object({{"prompt", prompt}, {"instructions", "x"}, {"run_at", "in 5 minutes"}}));
  const auto& details = *result.details.getIf<JSONValue::Object>();
  const auto id = *details.at("taskId").getIf<std::string>();
  const auto fireText = *details.at("fireAt").getIf<std::string>();
  const auto fireAt = platform::parseIso8601(fireText);
  ASSERT_TRUE(fireAt);
  EXPECT_GE(*fireAt, before + 299'000);
  EXPECT_LE(*fireAt, platform::currentTimeMs() + 300'000);
  // The id stands in the text twice, the second time inside the call that cancels the task.
  EXPECT_EQ(scheduleResultText(result),
            "Scheduled (task " + id + "): will run at " + fireText +
                ". Session-only \xE2\x80\x94 not persisted across restarts.\nA mailbox item will "
                "be sent automatically when the agent runs. Use TaskStop(\"" +
                id + "\") to cancel.");
  const auto record = fixture.manager->processes().at(0);
  EXPECT_EQ(record.id, id);
  EXPECT_EQ(record.summary, "scheduled: " + std::string(50, 'p') + " @ " + fireText);
  EXPECT_TRUE(record.isRunning());
  // The blueprint is taken when the call is made, not when the work fires: the task is still
  // waiting here.
  EXPECT_EQ(fixture.captures, 1);

  // cancel() only reports that the task is stopping, so the test must wait before it reads the
  // exit status.
  EXPECT_EQ(fixture.manager->cancel(id), TaskStopOutcome::stopping);
  ASSERT_TRUE(fixture.manager->waitUntilFinished(id, test_support::kAnswerBound));
  EXPECT_EQ(fixture.manager->processes().at(0).exitStatus, ExitStatus::cancelled());
  // The child session is made only at the fire time, so a task stopped before then leaves none.
  EXPECT_TRUE(fixture.library->made().empty());
}

TEST(ScheduleTool, AtItsTimeASubAgentAnswersInAChildSession) {
  // Instructions are trimmed and set below the parent's prompt after a "---" line; if nothing is
  // left after trimming, the separator is dropped too and the parent's prompt stands alone.
  const struct {
    const char* instructions;
    std::string systemPrompt;
  } cases[] = {{"  Be brief.\n", std::string(kParentPrompt) + "\n\n---\n\nBe brief."},
               {"   \n", kParentPrompt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instructions);
    ScheduleFixture fixture;
    fixture.parent.stream.add(textReplyEvents("scheduled answer"));
    // Seconds and fractions are accepted as well, though the error text names only minutes, hours
    // and days; this keeps the wait to 50 ms.
    const auto result = fixture.schedule(JSONValue::object(
        {{"prompt", "report"}, {"instructions", c.instructions}, {"run_at", "in 0.05 seconds"}}));
    const auto id = *result.details.getIf<JSONValue::Object>()->at("taskId").getIf<std::string>();
    ASSERT_TRUE(fixture.manager->waitUntilFinished(id, test_support::kAnswerBound));

    const auto record = fixture.manager->processes().at(0);
    // Has to hold before the file is opened: on success the status text is the path of the output
    // file, and on failure it is printed to explain the end.
    ASSERT_EQ(record.exitStatus->kind(), ExitStatus::Case::success) << record.exitStatus->text();
    std::ifstream output(record.exitStatus->text(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(output), {}), "scheduled answer");
    const auto contexts = fixture.parent.stream.contexts();
    // One context means the model was asked once, so contexts[0] is the scheduled run's own.
    ASSERT_EQ(contexts.size(), 1U);
    EXPECT_EQ(contexts[0].systemPrompt, c.systemPrompt);
    const auto made = fixture.library->made();
    ASSERT_EQ(made.size(), 1U);
    // The new session points back to the one it was scheduled from.
    EXPECT_EQ(made[0].metadata.parentSessionId, fixture.parent.managed.metadata.id);
  }
}

// A scheduled fork copies the whole parent session, every branch, not one branch up to a leaf
// that may no longer be current when the time comes.
TEST(ScheduleTool, ScheduledForkCopiesEveryBranchOfTheParent) {
  ScheduleFixture fixture;
  auto& parentSession = *fixture.parent.managed.manager;
  const auto text = [](const char* words) {
    return AgentMessage::user(UserMessage{{ContentBlock::text(words)}});
  };
  // Builds two branches: "second" and "other" both hang from "first", and "other" is the tip when
  // the fork is scheduled.
  const auto first = parentSession.appendMessage(text("first"));
  (void)parentSession.appendMessage(text("second"));
  parentSession.branch(first);
  (void)parentSession.appendMessage(text("other"));
  fixture.parent.stream.add(textReplyEvents("forked answer"));
  const auto result = fixture.schedule(
      JSONValue::object({{"prompt", "go on"}, {"context", "fork"}, {"run_at", "in 0.05 seconds"}}));
  const auto id = *result.details.getIf<JSONValue::Object>()->at("taskId").getIf<std::string>();
  ASSERT_TRUE(fixture.manager->waitUntilFinished(id, test_support::kAnswerBound));

  const auto made = fixture.library->made();
  ASSERT_EQ(made.size(), 1U);
  std::vector<std::string> copied;
  // getEntries lists entries of all branches; getBranch would show only the tip's and could not
  // tell whether "second" was copied.
  for (const auto& entry : made[0].manager->getEntries()) {
    const auto* message = entry.getIf<MessageEntry>();
    if (message == nullptr) continue;
    // Leaves out the assistant's "forked answer", so only user messages are compared.
    if (const auto* user = message->message.getIf<UserMessage>()) {
      copied.push_back(harness_testing::firstText(user->content));
    }
  }
  // A copy of the current branch alone would lack "second". The last item is the scheduled prompt,
  // added to the fork after the copied entries.
  EXPECT_EQ(copied, (std::vector<std::string>{"first", "second", "other", "go on"}));
}

}  // namespace
}  // namespace brivel::agent
