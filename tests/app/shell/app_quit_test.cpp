#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_list_options.hpp"
#include "agent/session/session_manager.hpp"
#include "app/composer/omni_box.hpp"
#include "app/platform/quit_signals.hpp"
#include "app/shell/composed_app.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/windows/window_session.hpp"
#include "app_runtime/sessions/session.hpp"

namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::waitUntil;

// Read through the stream, which fails quietly where the process ends between the listing and
// the read: the iterator would throw "No such process".
std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process whose command line is exactly `arguments` (each ended by a NUL), if one runs: a
// process that has ended and waits to be reaped no longer runs.
std::optional<pid_t> runningProcess(const std::string& arguments) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fileText(entry.path() / "cmdline") != arguments) continue;
    const auto stat = fileText(entry.path() / "stat");
    const auto state = stat.find(") ");
    if (state == std::string::npos || stat[state + 2] == 'Z') continue;
    return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

// A logout, `kill` or Ctrl+C in the terminal used to end the app where it stood: the running
// turn's results were never written and a tool's command ran on, adopted by init. Each quits
// as Ctrl+Q does: the windows close, and taking the app down stops the turn, ends the command's
// processes and writes the tool's result.
TEST(AppQuit, ATerminatingSignalQuitsAsCtrlQDoesWhileAToolRuns) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Found by its command line among every process of the machine, this test's copies
    // running in parallel included.
    const auto duration = "60." + std::to_string(::getpid()) + std::to_string(row.signal);
    const auto sleepArguments = std::string("sleep") + '\0' + duration + '\0';
    shell_testing::UsersMachine machine(
        {runtime::session_testing::messagesReply("Waiting.", {"sleep " + duration}),
         runtime::session_testing::messagesReply("Done.")});
    ::signal(row.signal, SIG_DFL);
    // Made before the app and outliving it, as the program makes it.
    const QuitSignals quitSignals(&AppWindows::quit);
    auto app = machine.start();
    auto* window = app->windows().front();
    machine.useScriptedAnthropic(*app);

    auto* composer = childOf<OmniBox>(window);
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer->editor(), "Wait a minute.");
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    std::optional<pid_t> sleeper;
    waitUntil(
        [&] {
          sleeper = runningProcess(sleepArguments);
          return sleeper.has_value();
        },
        "the tool's command");
    ASSERT_NE(app->windows().navigation(window)->session(), nullptr);
    const auto sessionId = app->windows().navigation(window)->session()->id();

    ASSERT_EQ(::kill(::getpid(), row.signal), 0);
    waitUntil(
        [] {
          for (auto* shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible()) return false;
          }
          return true;
        },
        "the windows to close");
    // A second signal while quitting changes nothing. Sent to this thread, whose handler runs
    // before the call returns: sent to the process, any thread might take it late, after this
    // row's handler is gone and the next row's is in place, and quit the next row's app.
    ASSERT_EQ(::pthread_kill(::pthread_self(), row.signal), 0);
    // What the program does once its event loop has ended.
    app.reset();

    // The command's processes were stopped with the turn: the sleep has ended (its end is
    // only observed here, not waited out).
    waitUntil([&] { return runningProcess(sleepArguments) != sleeper; },
              "the tool's command to end");
    agent::FileSessionLibrary library(
        agent::Paths::sessionsDir(agent::Paths::globalDir(machine.home)));
    std::optional<agent::SessionMetadata> stored;
    for (const auto& metadata : library.list(agent::SessionListOptions{}).sessions) {
      if (metadata.id == sessionId) stored = metadata;
    }
    ASSERT_TRUE(stored.has_value());
    bool hasToolResult = false;
    for (const auto& entry : library.open(*stored)->getEntries()) {
      const auto* message = entry.getIf<agent::MessageEntry>();
      if (message == nullptr) continue;
      const auto* result = message->message.getIf<agent::ToolResultMessage>();
      if (result != nullptr && result->toolCallId == "toolu_1") hasToolResult = true;
    }
    EXPECT_TRUE(hasToolResult);
  }
}

}  // namespace
}  // namespace brivel::app
