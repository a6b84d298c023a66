// The app's start as a user meets it. Starts the real `brivel` program cold, in a home of its
// own, and reports the time from the spawn until its first window is painted, beside a bare Qt
// window started the same way in turns with it: with an empty home, and with 5,000 stored
// sessions. With the 5,000 sessions the figure that counts is the first paint of the sidebar
// with the sessions in it, also beside the bare window: it is measured in a fresh process of
// this program that puts the app together the way the program does (the same keychain, the
// same instance lock, the sessions listed from the start). Then reports the peak memory of an idle
// app that shows one stored session of 1,000 rows, over an in-memory keychain.
//
// Usage: app_start [--app PATH] [--runs N]
// PATH defaults to the `brivel` built beside this program. Qt's platform is taken from the
// environment: run it under xvfb-run for a real display server, or with
// QT_QPA_PLATFORM=offscreen.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_create_options.hpp"
#include "app/core/app_destination.hpp"
#include "app/core/app_status.hpp"
#include "app/core/listed_ahead_session_library.hpp"
#include "app/platform/allocator_tuning.hpp"
#include "app/platform/app_style.hpp"
#include "app/platform/font_setup.hpp"
#include "app/platform/font_warm_up.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/single_instance.hpp"
#include "app/shell/app_windows.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/app_composition.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/gated_keychain.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/secret_service_keychain.hpp"
#include "platform/uuid.hpp"
#include "stored_event_log.hpp"
#include "stored_session_library.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern "C" char** environ;

// Qt writes this line when a painted frame of a window goes to the screen, at the end of the
// paint: the line it writes as the paint begins ("Painting and flushing dirty top level") comes
// before any widget is drawn, so a paint that draws the sessions would count only from the
// frame after it, whenever something next asks for one.
constexpr std::string_view kFirstFlush = "Flushing top level";
constexpr int64_t kRowsSessionTurns = 500;  // a prompt and a reply each: 1,000 rows

// A home of its own: the app's files, preferences and instance socket all live under it, and
// the session bus is out of reach, so nothing of the user's is read or changed.
struct ScratchHome {
  fs::path root = fs::temp_directory_path() / ("brivel-start-bench-" + brivel::platform::newUuidV4());
  ScratchHome() {
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
  }
  ~ScratchHome() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  [[nodiscard]] fs::path home() const { return root / "home"; }
  [[nodiscard]] fs::path runtime() const { return root / "runtime"; }
  [[nodiscard]] fs::path sessions() const {
    return brivel::agent::Paths::sessionsDir(brivel::agent::Paths::globalDir(home()));
  }
};

std::vector<std::string> environmentFor(const ScratchHome& scratch) {
  const std::map<std::string, std::string> overrides = {
      {"HOME", scratch.home().string()},
      {"XDG_RUNTIME_DIR", scratch.runtime().string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.runtime() / "no-bus").string()},
      {"QT_LOGGING_RULES", "qt.widgets.painting=true"},
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto name = text.substr(0, text.find('='));
    if (overrides.contains(name) || name.starts_with("XDG_") || name == "QT_LOGGING_RULES") continue;
    environment.push_back(text);
  }
  for (const auto& [name, value] : overrides) environment.push_back(name + "=" + value);
  return environment;
}

// Spawns `argv` with the scratch environment and its standard error on a pipe.
pid_t spawn(const std::vector<std::string>& argv, const ScratchHome& scratch, int& errorPipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto environment = environmentFor(scratch);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  errorPipe = fds[0];
  return pid;
}

// Reads the child's standard error until it holds `marker`; false when it ends first, with the
// last of what it wrote in `tail`.
bool readUntil(int fd, std::string_view marker, std::string& tail) {
  constexpr std::size_t kKept = 4096;
  char buffer[4096];
  while (tail.find(marker) == std::string::npos) {
    if (tail.size() > kKept) tail.erase(0, tail.size() - kKept);
    const auto count = read(fd, buffer, sizeof buffer);
    if (count <= 0) return false;
    tail.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

// Kills the started program and lets the display server finish with it: a start right after a
// kill ran about 70 ms slower here, the bare window's as much as the app's, which hid most of the
// difference between the two.
void stop(pid_t pid, int fd) {
  kill(pid, SIGKILL);
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The time from spawning `argv` until its standard error has shown each of `markers` in turn.
double millisecondsUntil(const std::vector<std::string>& argv, const ScratchHome& scratch,
                         const std::vector<std::string_view>& markers) {
  int errorPipe = -1;
  const auto start = Clock::now();
  const auto pid = spawn(argv, scratch, errorPipe);
  std::string tail;
  for (const auto marker : markers) {
    if (!readUntil(errorPipe, marker, tail)) {
      stop(pid, errorPipe);
      throw std::runtime_error(argv[0] + " ended before \"" + std::string(marker) + "\":\n" + tail);
    }
    tail.erase(0, tail.find(marker) + marker.size());
  }
  const auto end = Clock::now();
  stop(pid, errorPipe);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Times {
  std::vector<double> runs;
  void add(double milliseconds) { runs.push_back(milliseconds); }
  [[nodiscard]] double median() {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }
  [[nodiscard]] double best() {
    std::sort(runs.begin(), runs.end());
    return runs.front();
  }
};

// The app and the bare window start in turns, so a change in the machine's load falls on both.
void reportStart(const std::string& label, const std::string& app, const std::string& bare,
                 const ScratchHome& scratch, int runs) {
  Times appTimes;
  Times bareTimes;
  for (int run = 0; run < runs; ++run) {
    appTimes.add(millisecondsUntil({app}, scratch, {kFirstFlush}));
    bareTimes.add(millisecondsUntil({bare}, scratch, {kFirstFlush}));
  }
  const double appMedian = appTimes.median();
  const double bareMedian = bareTimes.median();
  std::printf(
      "start to first painted window, %s: median %.0f ms, best %.0f ms; bare Qt window: median "
      "%.0f ms, best %.0f ms; %.2fx (%d runs each)\n",
      label.c_str(), appMedian, appTimes.best(), bareMedian, bareTimes.best(),
      appMedian / bareMedian, runs);
}

// Written by the measuring process when the sidebar starts painting rows.
constexpr std::string_view kSessionsPainting = "sessions-painting";

void reportSessionsPainted(const std::string& self, const std::string& bare,
                           const ScratchHome& scratch, int runs) {
  Times times;
  Times bareTimes;
  for (int run = 0; run < runs; ++run) {
    times.add(millisecondsUntil({self, "--sessions-painted"}, scratch,
                                {kSessionsPainting, kFirstFlush}));
    bareTimes.add(millisecondsUntil({bare}, scratch, {kFirstFlush}));
  }
  const double median = times.median();
  const double bareMedian = bareTimes.median();
  std::printf(
      "start to the sidebar painted with 5,000 sessions: median %.0f ms, best %.0f ms; bare Qt "
      "window: median %.0f ms, best %.0f ms; %.2fx (%d runs each)\n",
      median, times.best(), bareMedian, bareTimes.best(), median / bareMedian, runs);
}

// Sees the sidebar's list paint with rows in it, and says so once on standard error; the
// parent then waits for the flush of that frame.
class SessionsPaintWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || said_) return false;
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* list = viewport == nullptr ? nullptr : qobject_cast<QListView*>(viewport->parentWidget());
    if (list == nullptr || dynamic_cast<brivel::app::SidebarView*>(list->parentWidget()) == nullptr ||
        list->model() == nullptr || list->model()->rowCount() == 0) {
      return false;
    }
    said_ = true;
    std::fprintf(stderr, "%s\n", kSessionsPainting.data());
    return false;
  }

 private:
  bool said_ = false;
};

// The measuring process for the sidebar's first paint with sessions: the app as the program
// puts it together, with the desktop's keychain (out of reach, as the session bus is) and the
// instance lock, so it loads what the program loads.
int runSessionsPainted(int argc, char** argv) {
  using namespace brivel;
  app::tuneAllocator();
  const auto library = std::make_shared<app::ListedAheadSessionLibrary>(
      std::make_shared<agent::FileSessionLibrary>(agent::Paths::sessionsRoot()));
  const app::FontSetup fonts;
  QApplication application(argc, argv);
  QApplication::setStyle(new app::AppStyle);
  SessionsPaintWatch watch;
  application.installEventFilter(&watch);
  app::SingleInstance instance(agent::Paths::globalDir(agent::Paths::homeDir()),
                               app::SingleInstance::defaultSocketPath());
  if (instance.forwardToRunning({}) || instance.claim() != app::SingleInstance::Claim::taken) {
    std::fprintf(stderr, "another app holds the scratch home\n");
    return 1;
  }
  const app::FontWarmUp fontWarmUp;
  const auto keychain = std::make_shared<platform::GatedKeychain>(
      std::make_shared<platform::SecretServiceKeychain>(), std::chrono::seconds(1));
  app::DesktopApp desktop(
      app::AppComposition::Options{.home = agent::Paths::homeDir(),
                                   .preferencesFile = runtime::Preferences::defaultFile(),
                                   .keychain = keychain,
                                   .http = std::make_shared<platform::CurlHttpClient>(
                                       platform::CurlHttpClient::Initialisation::atFirstSend),
                                   .main = app::qtMainExecutor(&application),
                                   .library = library},
      [](const std::string&) {});
  desktop.start({}, [keychain] { keychain->open(); });
  (void)instance.listen([](const std::string&) {});
  return QApplication::exec();
}

// A stored session whose history holds `turns` prompts and replies; its id.
std::string storeRowsSession(const ScratchHome& scratch, int64_t turns) {
  using namespace brivel::agent;
  const auto workspace = scratch.home() / "project";
  fs::create_directories(workspace);
  FileSessionLibrary library(scratch.sessions());
  const auto created = library.create(SessionCreateOptions{workspace.string(), {}, {}, {}});
  AgentSessionMetadata session;
  session.id = AgentSessionID(created.metadata.id);
  session.cwd = created.metadata.cwd;
  const std::string reply =
      "Here is what I found in the file: the loop reads each line, splits it on commas and keeps "
      "the third field when it parses as a number. Nothing else changes.";
  brivel::bench::writeStoredEventLog(
      fs::path(*created.metadata.filePath) / "events", session, turns * 3,
      [&](int64_t number) {
        const TurnID turn("turn-" + std::to_string(number / 3));
        switch (number % 3) {
          case 0:
            return AgentEvent::prompted(Prompted{turn, "prompt-" + std::to_string(number),
                                                 {AgentContent::text("What does step " +
                                                                     std::to_string(number / 3) +
                                                                     " of the parser do?")}});
          case 1:
            return AgentEvent::contentCompleted(
                ContentCompleted{turn, ContentBlockID("block-" + std::to_string(number)),
                                 LLMCallID("call-" + std::to_string(number)),
                                 AgentContent::text(reply)});
          default:
            return AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()});
        }
      });
  return created.metadata.id;
}

long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The measuring process: the app's services and one window on the stored session, left idle
// once the session has been shown, then its peak memory on standard error.
int runIdleSession(int argc, char** argv, const std::string& sessionId) {
  using namespace brivel;
  QApplication application(argc, argv);
  app::AppStatus status;
  app::AppComposition composition(app::AppComposition::Options{
      .home = agent::Paths::homeDir(),
      .preferencesFile = runtime::Preferences::defaultFile(),
      .keychain = std::make_shared<platform::InMemoryKeychain>(),
      .http = std::make_shared<platform::CurlHttpClient>(),
      .main = app::qtMainExecutor(&application)});
  app::AppWindows windows(composition, status);
  composition.bootstrap();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const auto& rows = composition.sessions()->sessions().value();
    if (rows.empty()) return;
    poll.stop();
    windows.open(app::AppDestination::session(sessionId));
    // Long enough for the session to start and its transcript to be laid out and painted.
    QTimer::singleShot(3000, &application, [] {
      std::fprintf(stderr, "peak-kB %ld\n", peakResidentKilobytes());
      QApplication::exit(0);
    });
  });
  poll.start(10);
  return QApplication::exec();
}

void reportIdleSession(const std::string& self, const ScratchHome& scratch) {
  const auto sessionId = storeRowsSession(scratch, kRowsSessionTurns);
  int errorPipe = -1;
  const auto pid = spawn({self, "--idle-session", sessionId}, scratch, errorPipe);
  std::string output;
  char buffer[4096];
  for (ssize_t count = 0; (count = read(errorPipe, buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(count));
    if (output.size() > (1 << 20)) output.erase(0, output.size() - 4096);
  }
  close(errorPipe);
  int exitStatus = 0;
  waitpid(pid, &exitStatus, 0);
  const auto found = output.rfind("peak-kB ");
  if (found == std::string::npos) throw std::runtime_error("no peak memory reported:\n" + output);
  const long kilobytes = std::strtol(output.c_str() + found + 8, nullptr, 10);
  std::printf("peak memory of the idle app showing a session of %lld rows: %.1f MB\n",
              static_cast<long long>(kRowsSessionTurns * 2), static_cast<double>(kilobytes) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--idle-session") return runIdleSession(argc, argv, argv[2]);
  if (argc == 2 && std::string(argv[1]) == "--sessions-painted") return runSessionsPainted(argc, argv);
  const auto self = fs::canonical("/proc/self/exe");
  std::string app = (self.parent_path().parent_path() / "src" / "app" / "brivel").string();
  const std::string bare = (self.parent_path() / "bare_qt_window").string();
  int runs = 5;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string flag = argv[index];
    if (flag == "--app") {
      app = argv[index + 1];
    } else if (flag == "--runs") {
      runs = std::max(1, std::atoi(argv[index + 1]));
    } else {
      std::fprintf(stderr, "usage: app_start [--app PATH] [--runs N]\n");
      return 2;
    }
  }
  try {
    {
      ScratchHome empty;
      reportStart("empty home", app, bare, empty, runs);
    }
    {
      ScratchHome stored;
      brivel::bench::writeStoredSessions(stored.sessions(), 5'000, 20);
      reportStart("5,000 stored sessions", app, bare, stored, runs);
      reportSessionsPainted(self.string(), bare, stored, runs);
    }
    ScratchHome idle;
    reportIdleSession(self.string(), idle);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "app_start: %s\n", failure.what());
    return 1;
  }
  return 0;
}
