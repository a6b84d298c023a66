/*
 * Checks that a session's sandbox mode limits both the commands it runs and the files its tools
 * touch, from the mode chosen with a message down to the SandboxModeEnv that wraps the real
 * environment. Some tests drive a whole session against scripted model replies and wait on its
 * observable values; others call the wrapper directly and switch its mode by hand. Tests that need
 * real command confinement skip themselves where the machine has none, and the last one runs only
 * there.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/tasks/run_process_tool.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_status_tool.hpp"
#include "app_runtime/sessions/sandbox_mode_env.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"
#include "support/answer_bound.hpp"

namespace brivel::runtime {
namespace {

using session_testing::anthropicSelection;
using session_testing::messagesReply;
using session_testing::Recorder;
using session_testing::roseAndFell;
using session_testing::SessionFixture;

// A place no confined command may write: not the workspace, nor a temporary directory.
class OutsideDirectory {
 public:
  // The directory lies under the current path and has a fresh UUID in its name, so runs side by
  // side don't share it.
  OutsideDirectory()
      : path_(std::filesystem::current_path() / ("sandbox-outside-" + platform::newUuidV4())) {
    std::filesystem::create_directories(path_);
  }
  ~OutsideDirectory() {
    std::error_code error;
    // The overload with an error code is used because a destructor must not throw; a failed
    // removal is ignored.
    std::filesystem::remove_all(path_, error);
  }
  // A copy would remove the same directory a second time, while the other object still relies on
  // it.
  OutsideDirectory(const OutsideDirectory&) = delete;
  OutsideDirectory& operator=(const OutsideDirectory&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sends the same touch command in two turns of one session, first in Sandbox mode and then in full
// access. The second turn is the control: since the file appears there, its absence after the
// first turn comes from the confinement and not from a broken command.
TEST(SessionSandbox, TheChoiceConfinesTheSessionsCommands) {
  if (!agent::PosixExecutionEnv::canConfineCommands()) {
    GTEST_SKIP() << "SessionSandbox: this machine has neither Landlock with network rules nor "
                    "bubblewrap";
  }
  OutsideDirectory outside;
  const auto target = outside.path() / "touched";
  const auto touch = "touch '" + target.string() + "'";
  // Each turn uses up two replies: one that asks for the command, and one that ends the turn once
  // the command's result is back.
  SessionFixture fixture({messagesReply("Touching.", {touch}), messagesReply("Tried."),
                          messagesReply("Touching again.", {touch}), messagesReply("Done.")});
  auto session = fixture.makeSession(fixture.createStored());
  // The recorder is attached before the start, so the first turn's change of the streaming flag
  // can't be missed.
  Recorder streaming(session->isStreaming());
  fixture.start(*session,
                {.initialText = "touch it",
                 .initialSelection = anthropicSelection("claude-test-1", agent::ReasoningLevel::off,
                                                        SandboxMode::sandbox)});
  fixture.waitFor([&] { return roseAndFell(streaming.values()); }, "the confined turn");
  EXPECT_EQ(session->sandboxMode().value(), SandboxMode::sandbox);
  EXPECT_FALSE(std::filesystem::exists(target));
  // The confined command failed; the workspace itself stays writable.

  streaming.clear();
  session->send("again", {},
                anthropicSelection("claude-test-1", agent::ReasoningLevel::off,
                                   SandboxMode::fullAccess));
  fixture.waitFor([&] { return roseAndFell(streaming.values()); }, "the unconfined turn");
  EXPECT_EQ(session->sandboxMode().value(), SandboxMode::fullAccess);
  EXPECT_TRUE(std::filesystem::exists(target));
}

// These bounds are checked by the wrapper itself when a file is written, so the test needs no
// confinement of commands and runs on every machine.
TEST(SessionSandbox, FileToolsKeepTheSameBounds) {
  OutsideDirectory outside;
  SessionFixture fixture;
  auto env = std::make_shared<agent::PosixExecutionEnv>(fixture.workspace.string());
  SandboxModeEnv sandboxed(env);
  sandboxed.setMode(SandboxMode::sandbox);
  // The link's own path lies inside the workspace while its target lies outside, so comparing path
  // text alone would let the write through.
  std::filesystem::create_directory_symlink(outside.path(), fixture.workspace / "link");
  // The third path starts with the workspace and then climbs out through ".." parts to the outside
  // directory. Like the link, it must be judged by where it leads and not by how it begins.
  const struct {
    std::filesystem::path path;
    bool isAllowed;
  } cases[] = {
      {fixture.workspace / "inside.txt", true},
      {outside.path() / "outside.txt", false},
      {fixture.workspace / std::filesystem::relative(outside.path(), fixture.workspace) /
           "dots.txt",
       false},
      {fixture.workspace / "link" / "through.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.isAllowed) {
      EXPECT_NO_THROW(sandboxed.writeFile(c.path.string(), "x"));
    } else {
      EXPECT_THROW(sandboxed.writeFile(c.path.string(), "x"), agent::AgentError);
      // The refusal must come before the file is opened, or an empty file would be left behind.
      EXPECT_FALSE(std::filesystem::exists(c.path));
    }
  }
  // The same directory takes a write once the mode is lifted, so the refusals above came from the
  // mode and not from file permissions.
  sandboxed.setMode(SandboxMode::fullAccess);
  EXPECT_NO_THROW(sandboxed.writeFile((outside.path() / "free.txt").string(), "x"));
}

// A background task outlives a change of mode, so the output file it was given earlier must still
// accept appends. The exception covers that output alone: reading it as a session tool would, or
// appending elsewhere outside the workspace, is refused.
TEST(SessionSandbox, ATaskStartedInFullAccessKeepsWritingItsOutputInTheSandbox) {
  SessionFixture fixture;
  auto env = std::make_shared<agent::PosixExecutionEnv>(fixture.workspace.string());
  SandboxModeEnv sandboxed(env);
  // The directory is created before the mode is set to sandbox; that order is what the test is
  // about.
  const auto output = sandboxed.createTempDir("monitor-") + "/output.txt";
  sandboxed.appendFile(output, "before\n");
  sandboxed.setMode(SandboxMode::sandbox);
  EXPECT_NO_THROW(sandboxed.appendFile(output, "after\n"));
  // Read through the inner environment, which has no mode, because the wrapper would refuse this
  // path now.
  EXPECT_EQ(env->readTextFile(output), "before\nafter\n");
  // The session's own tools still do not reach it.
  EXPECT_THROW(static_cast<void>(sandboxed.readTextFile(output)), agent::AgentError);
  EXPECT_THROW(sandboxed.appendFile((fixture.workspace / "../outside.txt").string(), "x"),
               agent::AgentError);
  // The directory isn't part of the fixture's workspace, so the test removes it itself, again
  // through the inner environment.
  env->remove(std::filesystem::path(output).parent_path().string(), true, true);
}

TEST(SessionSandbox, ATaskStartedInFullAccessHasItsOutputReadInTheSandbox) {
  SessionFixture fixture;
  auto env = std::make_shared<agent::PosixExecutionEnv>(fixture.workspace.string());
  const auto sandboxed = std::make_shared<SandboxModeEnv>(env);
  const auto manager = std::make_shared<agent::TaskManager>();
  const agent::RunProcessTool monitor(manager);
  const agent::TaskStatusTool status(manager);
  // Both tools get the same wrapper and share one manager, so the status tool finds the task that
  // the first tool started.
  const auto call = [&](const agent::AgentTool& tool, const std::string& args) {
    return tool.execute("call-1", platform::decode<agent::JSONValue>(platform::parseJson(args)),
                        sandboxed, {}, std::make_shared<platform::CancellationSignal>());
  };
  const auto started = call(monitor, R"({"command":"echo hi"})");
  // A reference into started, which therefore has to stay alive as long as details is used.
  const auto& details = *started.details.getIf<agent::JSONValue::Object>();
  const auto id = *details.at("taskId").getIf<std::string>();
  const auto output = *details.at("outputPath").getIf<std::string>();
  // The task has to finish before the mode changes, so that its output is complete and the status
  // below reads "completed". The assertion stops the test if the time runs out.
  ASSERT_TRUE(manager->waitUntilFinished(id, test_support::kAnswerBound));
  sandboxed->setMode(SandboxMode::sandbox);
  // The raw string pieces close around the id: for an id of t1 the argument becomes {"id":"t1"}.
  const auto shown = call(status, R"({"id":")" + id + R"("})");
  EXPECT_EQ(shown.content.at(0).getIf<agent::ContentBlock::Text>()->text,
            "Task 'echo hi' completed.\nhi\n");
  // The session's own tools still do not reach it.
  EXPECT_THROW(static_cast<void>(sandboxed->readTextFile(output)), agent::AgentError);
  env->remove(std::filesystem::path(output).parent_path().string(), true, true);
}

// HOME set for the test's span, so the secret locations are the test's own.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home) {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv.
    if (const char* previous = std::getenv("HOME")) previous_ = previous;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    // A HOME that was unset before is unset again, not left as an empty string, which programs may
    // treat differently.
    if (previous_) {
      ::setenv("HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // HOME belongs to the whole process, and a copy would restore it a second time, possibly while
  // another scope is still using its own value.
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The choice is made with a message here, so the refusal is reported as a failed send. The session
// keeps the mode it had, and the message goes no further.
TEST(SessionSandbox, AWorkspaceInsideASecretLocationIsRefusedWithTheReason) {
  if (!agent::PosixExecutionEnv::canConfineCommands()) {
    GTEST_SKIP() << "SessionSandbox: this machine has neither Landlock with network rules nor "
                    "bubblewrap";
  }
  SessionFixture fixture;
  // Declared after the fixture, so HOME is restored before the scratch directory it points to is
  // removed. From here on, .ssh under the scratch directory is a secret location.
  const ScopedHome home(fixture.scratch.path());
  const auto workspace = (fixture.scratch.path() / ".ssh" / "project").string();
  std::filesystem::create_directories(workspace);
  const auto metadata =
      fixture.library->create(agent::SessionCreateOptions{workspace, {}, {}, {}}).metadata;
  // The session is created directly, since its workspace is not the one the fixture provides.
  auto session = Session::create(fixture.bindings(workspace), metadata, fixture.main.executor(),
                                 fixture.models());
  fixture.start(*session);
  session->send("hi", {},
                anthropicSelection("claude-test-1", agent::ReasoningLevel::off,
                                   SandboxMode::sandbox));
  fixture.waitFor([&] { return session->error().value().has_value(); }, "the refusal");
  const auto error = session->error().value().value_or("");
  EXPECT_TRUE(error.starts_with("send failed: Invalid command: Sandbox mode is not available for "
                                "this workspace: it lies in "))
      << error;
  EXPECT_EQ(session->sandboxMode().value(), SandboxMode::fullAccess);
  // No request reached the model server, so the refusal came before the turn began.
  EXPECT_EQ(fixture.server.received().size(), 0U);
}

// A session stored in Sandbox mode is refused when it is opened again, as a new choice of
// Sandbox would be, and stays in Sandbox mode: its commands are refused, never run with less.
TEST(SessionSandbox, ARestoredSandboxSessionIsRefusedWhereTheChoiceWouldBe) {
  if (!agent::PosixExecutionEnv::canConfineCommands()) {
    GTEST_SKIP() << "SessionSandbox: this machine has neither Landlock with network rules nor "
                    "bubblewrap";
  }
  SessionFixture fixture;
  const ScopedHome home(fixture.scratch.path());
  // Landlock cannot keep the secret locations inside a workspace from commands.
  const bool isLandlock = agent::CommandConfinement::availableMechanisms().front() ==
                          agent::ConfinementMechanism::landlock;
  // Each case gives a workspace and the part of the message that explains its refusal. The last
  // field marks the cases refused under either mechanism; the home folder is refused only under
  // Landlock.
  const struct {
    std::string name;
    std::string workspace;
    std::string reason;
    bool isRefusedByBubblewrap;
  } cases[] = {
      {"inside a secret location", (fixture.scratch.path() / ".ssh" / "project").string(),
       "it lies in ", true},
      {"holding the system's folders", "/", "it is or holds ", true},
      {"the home folder", fixture.scratch.path().string(), "it holds ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With bubblewrap, the home folder case has no refusal to wait for, so the wait below would
    // run out.
    if (!isLandlock && !c.isRefusedByBubblewrap) continue;
    // For "/" this does nothing and raises no error, as the directory already exists.
    std::filesystem::create_directories(c.workspace);
    auto metadata =
        fixture.library->create(agent::SessionCreateOptions{c.workspace, {}, {}, {}}).metadata;
    // The mode is put into the stored metadata before the session is created, which stands for a
    // session saved earlier in Sandbox mode.
    metadata.sandboxMode = std::string(toString(SandboxMode::sandbox));
    fixture.library->updateMetadata(metadata);
    auto session = Session::create(fixture.bindings(c.workspace), metadata,
                                   fixture.main.executor(), fixture.models());
    fixture.start(*session);
    // Nothing is sent in this test: the error has to come from the start alone, hence the "start
    // failed" prefix below.
    fixture.waitFor([&] { return session->error().value().has_value(); }, "the refusal");
    const auto error = session->error().value().value_or("");
    EXPECT_TRUE(error.starts_with("start failed: Invalid command: Sandbox mode is not available "
                                  "for this workspace"))
        << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Unlike a refused new choice, which leaves the session in full access, a restored session
    // must not fall back to a wider mode.
    EXPECT_EQ(session->sandboxMode().value(), SandboxMode::sandbox);
  }
}

// The counterpart of the skips above: it needs a machine that can't confine commands. The choice
// must then fail with the wrapper's own message instead of running unconfined.
TEST(SessionSandbox, UnavailableSandboxIsRefusedWithAClearMessage) {
  if (agent::PosixExecutionEnv::canConfineCommands()) {
    GTEST_SKIP() << "SessionSandbox: this machine can confine commands";
  }
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());
  fixture.start(*session);
  session->send("hi", {},
                anthropicSelection("claude-test-1", agent::ReasoningLevel::off,
                                   SandboxMode::sandbox));
  fixture.waitFor([&] { return session->error().value().has_value(); }, "the refusal");
  EXPECT_EQ(session->error().value(),
            std::string("send failed: Invalid command: ") + SandboxModeEnv::kUnavailableMessage);
  // The refused choice changed nothing: the mode is still the earlier one, and no request was
  // sent.
  EXPECT_EQ(session->sandboxMode().value(), SandboxMode::fullAccess);
  EXPECT_EQ(fixture.server.received().size(), 0U);
}

}  // namespace
}  // namespace brivel::runtime
