// Drives one harness through a conversation of tool steps and prints what the engine itself
// costs: the time from start to the first model request, the time between the last byte of a
// tool-call reply and the arrival of the next request (less the shell's own time, measured in
// the same run, and also less that step's own call of the bash tool, timed inside the
// engine), CPU time, peak memory, and how many connections the conversation used. The
// harness is the full stack a session of the app runs: session files, event log, the turn's
// resources and system prompt, the task tools, and a client draining the event stream.
//
// What a call of the bash tool costs beyond its shell is set two ways: against the shell timed
// before and after the conversation, and against the shell the fake server times just before
// and just after that call (while the engine waits for a reply), which the machine's load
// changing during the run does not blur.
//
// A request arrives when the kernel receives it on the server's socket (its receive timestamp):
// the engine is done with it then. Each step's figure to where the server's handler started is
// printed beside, with what the server took in between to wake up and to read and parse.
//
// Start-up is also measured from outside: the program runs agent_start (built beside it) as a
// child that starts a new session and sends one prompt, the clock started before the spawn
// and stopped when the first request arrives at the fake server. So the figure holds what the
// process costs before main (loading shared libraries) as well as the engine's set-up. The
// child is a program of its own so that it loads what an app of the engine loads and no
// more: this one also carries the loopback server.
//
// By default the model is a fake Messages server on 127.0.0.1 started by this program: each
// reply is a short text and one bash call "echo step K" in about 20 deltas, and after the
// last step a final text of about 2 KB in about 100 deltas. With --url the model is an outside
// Messages server (the key comes from ANTHROPIC_API_KEY); its timings are the client's view.
//
// Usage: agent_steps [--steps N] [--entries N] [--url BASE_URL] [--model ID] [--without STORE]...
//        [--starts N]
//
// --entries N starts from a stored session of N entries and an event log of N events (filler
// the model's context leaves out), so that what a step costs can be compared between a short
// session and a long one.
//
// --without event-log runs the harness with no event log, --without session-files keeps the
// session in memory: the difference to a full run is what storing each step costs.
//
// --starts N sets how many child starts measure exec to first request (0: none): of a new
// session, and of a stored session of 1,000 and of 50,000 entries side by side, with the time
// from the final reply to the child's exit and the child's peak memory.

#include <fmt/core.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent_engine.hpp"
#include "fake_messages_server.hpp"

extern char** environ;

namespace {

using brivel::bench::Arguments;
using brivel::bench::FakeMessagesServer;
using brivel::bench::kDefaultStarts;
using brivel::bench::kDefaultSteps;
using brivel::bench::ServedRequest;
using brivel::bench::startEngine;
using brivel::bench::storeSession;
using brivel::bench::TemporaryDirectory;
using Clock = std::chrono::steady_clock;

constexpr int kShellSamples = 25;
// The program whose start is timed, looked for beside this one.
constexpr std::string_view kStartProgram = "agent_start";

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- Measuring ---------------------------------------------------------------------------------

// A program run to its end with its standard output read through a pipe.
struct ChildRun {
  Clock::time_point started;  // just before the spawn
  Clock::time_point ended;    // just after the child was reaped
  std::string output;
  int status = 0;  // as waitpid gives it
  rusage usage{};  // the child's own, as wait4 gives it
};

ChildRun runChild(std::vector<std::string> arguments) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ChildRun run;
  run.started = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("could not start " + arguments.front());
  }
  char buffer[256];
  for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipeEnds[0]);
  ::wait4(child, &run.status, 0, &run.usage);
  run.ended = Clock::now();
  return run;
}

// One run of `bash -c 'echo step 1'` with its output read through a pipe, as the bash tool
// runs a command, but with nothing of the engine around it.
Clock::duration timeShell() {
  const auto run = runChild({"/bin/bash", "-c", "echo step 1"});
  return Clock::now() - run.started;
}

struct Summary {
  double median = 0;
  double mean = 0;
  double p90 = 0;
  double max = 0;
};

Summary summarise(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  summary.median = values[values.size() / 2];
  double total = 0;
  for (const auto value : values) total += value;
  summary.mean = total / static_cast<double>(values.size());
  summary.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
  summary.max = values.back();
  return summary;
}

double cpuMilliseconds(const rusage& usage) {
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Arguments parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int index = 1; index < argc; ++index) {
    const std::string_view name = argv[index];
    if (index + 1 >= argc) throw std::invalid_argument(fmt::format("{} needs a value", name));
    const std::string value = argv[++index];
    if (name == "--steps") {
      arguments.steps = std::stoi(value);
      if (arguments.steps < 1) throw std::invalid_argument("--steps must be at least 1");
    } else if (name == "--entries") {
      arguments.entries = std::stoi(value);
      if (arguments.entries < 0) throw std::invalid_argument("--entries must not be negative");
    } else if (name == "--url") {
      arguments.url = value;
    } else if (name == "--starts") {
      arguments.starts = std::stoi(value);
      if (arguments.starts < 0) throw std::invalid_argument("--starts must not be negative");
    } else if (name == "--model") {
      arguments.model = value;
    } else if (name == "--without" && value == "event-log") {
      arguments.hasEventLog = false;
    } else if (name == "--without" && value == "session-files") {
      arguments.hasSessionFiles = false;
    } else {
      throw std::invalid_argument(fmt::format("unknown option {}", name));
    }
  }
  return arguments;
}

std::string promptText(int steps) {
  return fmt::format(
      "Use the bash tool {} times, one call per reply: the K-th call runs `echo step K`. "
      "Then answer with a summary of about 2 KB.",
      steps);
}

void printResources() {
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  fmt::print("cpu time (this process): {:.1f} ms\n", cpuMilliseconds(self));
  fmt::print("cpu time (commands): {:.1f} ms\n", cpuMilliseconds(children));
  fmt::print("peak rss: {:.1f} MB\n", static_cast<double>(self.ru_maxrss) / 1024.0);
}

// ---- Start-up from outside -------------------------------------------------------------------

int64_t nanosecondsOf(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

struct StartTimes {
  double outside = 0;    // spawn to first request
  double inProcess = 0;  // main to first request
  double engine = 0;     // engine set-up to first request
  double exit = 0;       // last byte of the final reply to the child reaped
  double peakRss = 0;    // the child's since its exec, in MB
  double pageFaults = 0;
  double cpu = 0;  // the child's, user and system, in ms
};

// One start of `program` as a child, timed from just before the spawn to its request, which
// `server` answers with the final text at once. One server serves every start, up and idle
// before the first: a server started for each would still be starting its threads while the
// child starts, and the figure would hold their cost.
StartTimes timeStart(const std::string& program, FakeMessagesServer& server,
                     const std::optional<std::filesystem::path>& stored = std::nullopt) {
  const auto before = server.requests().size();
  std::vector<std::string> command = {program, server.baseUrl()};
  if (stored) command.push_back(stored->string());
  const auto run = runChild(std::move(command));
  const auto requests = server.requests();
  long long mainEntered = 0;
  long long engineStart = 0;
  long long peakKilobytes = 0;
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || requests.size() != before + 1 ||
      std::sscanf(run.output.c_str(), "%lld %lld %lld", &mainEntered, &engineStart,
                  &peakKilobytes) != 3) {
    throw std::runtime_error("a measured start did not run as scripted");
  }
  const auto& request = requests.back();
  const auto firstRequest = nanosecondsOf(request.arrived);
  return StartTimes{
      .outside = milliseconds(request.arrived - run.started),
      .inProcess = static_cast<double>(firstRequest - mainEntered) / 1e6,
      .engine = static_cast<double>(firstRequest - engineStart) / 1e6,
      .exit = milliseconds(run.ended - request.lastByteSent),
      .peakRss = static_cast<double>(peakKilobytes) / 1024.0,
      .pageFaults = static_cast<double>(run.usage.ru_minflt + run.usage.ru_majflt),
      .cpu = cpuMilliseconds(run.usage),
  };
}

void printStarts(const std::string& program, int count) {
  if (count == 0) return;
  std::vector<double> outside;
  std::vector<double> inProcess;
  std::vector<double> engine;
  // No steps: every request gets the final reply.
  FakeMessagesServer server(0);
  for (int start = 0; start < count; ++start) {
    const auto times = timeStart(program, server);
    outside.push_back(times.outside);
    inProcess.push_back(times.inProcess);
    engine.push_back(times.engine);
  }
  const auto print = [](std::string_view what, std::vector<double> values) {
    const auto summary = summarise(std::move(values));
    fmt::print("{}: median {:.2f} ms, mean {:.2f}, max {:.2f}\n", what, summary.median,
               summary.mean, summary.max);
  };
  fmt::print("new session, {} starts of a child process:\n", count);
  print("  exec to first request (seen from outside)", outside);
  print("  main to first request (in process)", inProcess);
  print("  engine set-up to first request (in process)", engine);
}

// The stored sessions whose starts are set side by side: a short one and a long one.
constexpr int kComparedEntries[] = {1'000, 50'000};

// `count` starts of a child that opens a stored session of each size and sends one prompt,
// printed side by side. The sizes take turns, so that a change of the machine's load weighs on
// every column alike. Each child adds its prompt and reply to the session, so the later starts
// open a few entries more; the sessions are stored before any clock starts.
void printStoredStarts(const std::string& program, int count) {
  if (count == 0) return;
  FakeMessagesServer server(0);
  std::vector<TemporaryDirectory> directories(std::size(kComparedEntries));
  for (std::size_t size = 0; size < directories.size(); ++size) {
    Arguments arguments;
    arguments.entries = kComparedEntries[size];
    (void)storeSession(directories[size].path(), arguments);
  }
  std::vector<std::vector<StartTimes>> columns(directories.size());
  for (int start = 0; start < count; ++start) {
    for (std::size_t size = 0; size < directories.size(); ++size) {
      columns[size].push_back(timeStart(program, server, directories[size].path()));
    }
  }
  fmt::print("stored session, {} starts of a child process each (medians):\n", count);
  std::string header = fmt::format("  {:<44}", "");
  for (const auto entries : kComparedEntries) {
    header += fmt::format("{:>16}", fmt::format("{} entries", entries));
  }
  fmt::print("{}\n", header);
  const auto row = [&columns](std::string_view what, std::string_view unit,
                              double StartTimes::*field) {
    std::string line = fmt::format("  {:<44}", what);
    for (const auto& column : columns) {
      std::vector<double> values;
      for (const auto& times : column) values.push_back(times.*field);
      line += fmt::format("{:>13.2f} {}", summarise(std::move(values)).median, unit);
    }
    fmt::print("{}\n", line);
  };
  row("exec to first request (seen from outside)", "ms", &StartTimes::outside);
  row("engine set-up to first request", "ms", &StartTimes::engine);
  row("final reply to exit (last byte to reaped)", "ms", &StartTimes::exit);
  row("peak rss of the child", "MB", &StartTimes::peakRss);
  row("page faults of the child", "  ", &StartTimes::pageFaults);
  row("cpu time of the child (all its threads)", "ms", &StartTimes::cpu);
}

int runAgainstFakeServer(const Arguments& arguments, const std::string& program) {
  FakeMessagesServer server(arguments.steps, timeShell);
  TemporaryDirectory directory;
  // Half of the shell's samples before the conversation and half after it, so that a change of
  // the machine's load during the run weighs on both figures alike.
  std::vector<double> shellTimes;
  const auto sampleShell = [&shellTimes] {
    for (int sample = 0; sample < kShellSamples; ++sample) {
      shellTimes.push_back(milliseconds(timeShell()));
    }
  };
  sampleShell();
  auto stored = storeSession(directory.path(), arguments);
  const auto engineStart = Clock::now();
  auto engine =
      startEngine(directory.path(), server.baseUrl(), arguments, "sk-bench", std::move(stored));
  // The process's CPU time over the conversation (the loopback server's share included) holds
  // steadier than the gaps on a busy machine.
  rusage beforeConversation{};
  getrusage(RUSAGE_SELF, &beforeConversation);
  const auto answer = engine.harness->prompt(promptText(arguments.steps));
  rusage afterConversation{};
  getrusage(RUSAGE_SELF, &afterConversation);
  engine.stop();

  const auto requests = server.requests();
  if (static_cast<int>(requests.size()) != arguments.steps + 1 || answer.content.empty() ||
      requests.back().body.find(fmt::format("step {}", arguments.steps)) == std::string::npos) {
    fmt::print(stderr, "the conversation did not run as scripted: {} requests\n",
               requests.size());
    return 1;
  }
  // A step ends when its request reaches the server's socket: the engine is done with it then.
  // Where the server's handler starts (after its wake-up, reads and parsing) is kept beside it.
  const auto gapsTo = [&requests](Clock::time_point ServedRequest::*end) {
    std::vector<double> gaps;
    for (std::size_t index = 1; index < requests.size(); ++index) {
      gaps.push_back(milliseconds(requests[index].*end - requests[index - 1].lastByteSent));
    }
    return gaps;
  };
  const auto gaps = gapsTo(&ServedRequest::arrived);
  const auto handlerGaps = gapsTo(&ServedRequest::started);
  sampleShell();
  std::set<int> connections;
  for (const auto& request : requests) connections.insert(request.remotePort);

  // Each gap holds exactly one call of the bash tool: the gap less that call is what the
  // engine itself took in that step, a figure the machine's load on the shell does not blur.
  const auto bashCalls = engine.bashCallTimes->values();
  if (bashCalls.size() != gaps.size()) {
    fmt::print(stderr, "the conversation did not run as scripted: {} bash calls\n",
               bashCalls.size());
    return 1;
  }
  const auto beyondCallsOf = [&bashCalls](std::vector<double> stepGaps) {
    for (std::size_t index = 0; index < stepGaps.size(); ++index) {
      stepGaps[index] -= bashCalls[index];
    }
    return stepGaps;
  };
  // The server's own time within the handler's figure: waking up to the request's first read,
  // then reading and parsing the rest.
  std::vector<double> serverWakeUps;
  std::vector<double> serverReads;
  for (std::size_t index = 1; index < requests.size(); ++index) {
    serverWakeUps.push_back(milliseconds(requests[index].firstRead - requests[index].arrived));
    serverReads.push_back(milliseconds(requests[index].started - requests[index].firstRead));
  }
  // Each call against the mean of the shell timed just before it (by the request whose reply
  // asked for it) and just after it (by the request that carried its result).
  std::vector<double> beyondShellBeside;
  for (std::size_t index = 0; index < bashCalls.size(); ++index) {
    const double beside =
        (requests[index].shellMilliseconds + requests[index + 1].shellMilliseconds) / 2;
    beyondShellBeside.push_back(bashCalls[index] - beside);
  }
  const auto step = summarise(gaps);
  const auto shell = summarise(shellTimes);
  const auto beyondCall = summarise(beyondCallsOf(gaps));
  const auto beyondCallToHandler = summarise(beyondCallsOf(handlerGaps));
  const auto bashCall = summarise(bashCalls);
  fmt::print("steps: {}, from {} stored entries{}{}\n", arguments.steps, arguments.entries,
             arguments.hasEventLog ? "" : ", without event log",
             arguments.hasSessionFiles ? "" : ", session in memory");
  const auto withoutTimestamp =
      std::count_if(requests.begin(), requests.end(),
                    [](const ServedRequest& request) { return !request.hasKernelTimestamp; });
  fmt::print("request arrival: the kernel's receive timestamp{}\n",
             withoutTimestamp == 0
                 ? ""
                 : fmt::format(", else when the server's first read returned ({} of {} requests)",
                               withoutTimestamp, requests.size()));
  fmt::print("start to first request: {:.2f} ms\n",
             milliseconds(requests.front().arrived - engineStart));
  fmt::print(
      "step (last reply byte to next request's arrival): median {:.2f} ms, mean {:.2f}, "
      "p90 {:.2f}, max {:.2f}\n",
      step.median, step.mean, step.p90, step.max);
  fmt::print("bash -c 'echo step 1' alone: median {:.2f} ms, mean {:.2f}, max {:.2f}\n",
             shell.median, shell.mean, shell.max);
  fmt::print("engine overhead per step beyond the shell: median {:.2f} ms, mean {:.2f} ms\n",
             step.median - shell.median, step.mean - shell.mean);
  fmt::print(
      "engine time per step beyond its bash tool call: median {:.2f} ms, mean {:.2f}, "
      "p90 {:.2f}\n",
      beyondCall.median, beyondCall.mean, beyondCall.p90);
  fmt::print(
      "  the same, to where the server's handler started (its wake-up, reads and parsing in): "
      "median {:.2f} ms, mean {:.2f}, p90 {:.2f}\n",
      beyondCallToHandler.median, beyondCallToHandler.mean, beyondCallToHandler.p90);
  fmt::print(
      "  the server's share: waking up (arrival to first read) median {:.3f} ms, mean {:.3f}; "
      "reading and parsing (to the handler) median {:.3f} ms, mean {:.3f}\n",
      summarise(serverWakeUps).median, summarise(serverWakeUps).mean, summarise(serverReads).median,
      summarise(serverReads).mean);
  fmt::print(
      "bash tool call (command and starting it): median {:.2f} ms, mean {:.2f}; "
      "beyond the shell alone: median {:.2f} ms\n",
      bashCall.median, bashCall.mean, bashCall.median - shell.median);
  fmt::print(
      "bash tool call beyond the shell timed beside it (before and after, by the server): "
      "median {:.2f} ms, mean {:.2f}\n",
      summarise(beyondShellBeside).median, summarise(beyondShellBeside).mean);
  double serverShellCpu = 0;
  for (const auto& request : requests) serverShellCpu += request.shellCpuMilliseconds;
  fmt::print(
      "cpu time per request of the conversation (engine and loopback server): {:.2f} ms\n",
      (cpuMilliseconds(afterConversation) - cpuMilliseconds(beforeConversation) - serverShellCpu) /
          static_cast<double>(requests.size()));
  fmt::print("http connections: {}\n", connections.size());
  printResources();
  printStarts(program, arguments.starts);
  printStoredStarts(program, arguments.starts);
  return 0;
}

int runAgainstOutsideServer(const Arguments& arguments) {
  const char* key = std::getenv("ANTHROPIC_API_KEY");
  if (key == nullptr || *key == '\0') {
    fmt::print(stderr, "--url needs the key in ANTHROPIC_API_KEY\n");
    return 2;
  }
  TemporaryDirectory directory;
  auto stored = storeSession(directory.path(), arguments);
  const auto engineStart = Clock::now();
  auto engine = startEngine(directory.path(), *arguments.url, arguments, key, std::move(stored));
  const auto answer = engine.harness->prompt(promptText(arguments.steps));
  const auto total = Clock::now() - engineStart;
  std::vector<brivel::agent::AgentMessage> messages = engine.harness->messages();
  engine.stop();
  std::size_t toolResults = 0;
  for (const auto& message : messages) {
    toolResults += message.getIf<brivel::agent::ToolResultMessage>() != nullptr ? 1 : 0;
  }
  fmt::print("tool steps run: {}\n", toolResults);
  fmt::print("whole conversation: {:.1f} ms (the server's time included)\n", milliseconds(total));
  fmt::print("answer blocks: {}\n", answer.content.size());
  printResources();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto arguments = parseArguments(argc, argv);
    // The bash tool runs commands through SHELL; the same shell as the measured one.
    ::setenv("SHELL", "/bin/bash", 1);
    if (arguments.url) return runAgainstOutsideServer(arguments);
    const auto startProgram = std::filesystem::path(argv[0]).parent_path() / kStartProgram;
    return runAgainstFakeServer(arguments, startProgram.string());
  } catch (const std::exception& error) {
    fmt::print(stderr, "agent_steps: {}\n", error.what());
    return 2;
  }
}
