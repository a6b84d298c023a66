// What each layer of the bash tool adds to the shell it runs: `bash -c 'echo step 1'` started
// with posix_spawn and read through a pipe (the shell alone, as agent_steps times it), then
// the same command through ChildProcess::run, through PosixExecutionEnv::execStreaming, and
// through the bash tool's execute. The four run in turn, round after round, from one thread
// of a process that holds idle threads as the engine does, so that the machine's load weighs
// on each alike; each line gives the median wall time, the median difference to the shell
// alone within the same round, and the calling thread's CPU time per call (the shell's own
// CPU time is its own, not counted).
//
// Usage: bash_call_layers [--rounds N] [--threads N]

#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/env/execution_env_exec_options.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/tools/bash_tool.hpp"
#include "idle_threads.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommand = "echo step 1";
constexpr std::string_view kShell = "/bin/bash";
constexpr std::string_view kExpectedOutput = "step 1\n";
constexpr int kDefaultRounds = 200;
// About as many as the engine holds while it runs a conversation.
constexpr int kDefaultThreads = 12;

// The shell alone, as agent_steps's timeShell runs it; gives its output.
std::string runShellAlone() {
  std::array<int, 2> pipeEnds{};
  if (::pipe(pipeEnds.data()) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::string shell(kShell);
  std::string flag = "-c";
  std::string command(kCommand);
  std::array<char*, 4> arguments{shell.data(), flag.data(), command.data(), nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, shell.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("could not start the shell");
  }
  std::string output;
  std::array<char, 256> buffer{};
  for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) {
    output.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return output;
}

double threadCpuMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Layer {
  std::string name;
  std::function<std::string()> run;  // gives the command's output, to check it once
  std::vector<double> wallMicros;
  std::vector<double> cpuMicros;
};

int parseCount(std::string_view flag, int argc, char** argv, int fallback) {
  for (int index = 1; index + 1 < argc; ++index) {
    if (argv[index] == flag) return std::atoi(argv[index + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brivel;
  const int rounds = parseCount("--rounds", argc, argv, kDefaultRounds);
  const int threadCount = parseCount("--threads", argc, argv, kDefaultThreads);
  const IdleThreads idle(threadCount);
  ::setenv("SHELL", std::string(kShell).c_str(), 1);
  const auto directory = std::filesystem::temp_directory_path();

  platform::CancellationSignal neverCancelled;
  platform::ChildProcessOptions childOptions;
  childOptions.shell = std::string(kShell);
  childOptions.command = std::string(kCommand);
  childOptions.workingDirectory = directory.string();
  childOptions.timeout = std::chrono::milliseconds(120'000);

  auto env = std::make_shared<agent::PosixExecutionEnv>(directory.string());
  auto signal = std::make_shared<platform::CancellationSignal>();
  const agent::BashTool tool;
  const auto arguments = agent::JSONValue::object({{"command", std::string(kCommand)}});
  // The engine's handler only hands each update over to another thread.
  std::vector<agent::AgentToolUpdate> updates;
  const agent::AgentToolUpdateHandler onUpdate = [&updates](agent::AgentToolUpdate update) {
    updates.push_back(std::move(update));
  };

  std::vector<Layer> layers;
  layers.push_back({"shell alone (posix_spawn, read, waitpid)", runShellAlone, {}, {}});
  layers.push_back(
      {"ChildProcess::run",
       [&] {
         std::string output;
         platform::ChildProcess::run(
             childOptions,
             [&output](platform::OutputStream, std::string_view chunk) { output.append(chunk); },
             neverCancelled);
         return output;
       },
       {},
       {}});
  layers.push_back({"PosixExecutionEnv::execStreaming",
                    [&] {
                      agent::ExecutionEnvExecOptions options;
                      options.timeoutMs = 120'000;
                      options.workingDir = env->cwd();
                      return env
                          ->execStreaming(
                              std::string(kCommand), options, [](std::string_view) {}, signal)
                          .standardOutput;
                    },
                    {},
                    {}});
  layers.push_back({"BashTool::execute",
                    [&] {
                      const auto result = tool.execute("toolu_1", arguments, env, onUpdate, signal);
                      const auto* text = result.content.front().getIf<agent::ContentBlock::Text>();
                      return text != nullptr ? text->text : std::string();
                    },
                    {},
                    {}});

  for (auto& layer : layers) {
    if (const auto output = layer.run(); output != kExpectedOutput) {
      fmt::print(stderr, "{} gave {:?}\n", layer.name, output);
      return 1;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (auto& layer : layers) {
      const auto cpuBefore = threadCpuMicros();
      const auto started = Clock::now();
      layer.run();
      const auto wall = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
      layer.cpuMicros.push_back(threadCpuMicros() - cpuBefore);
      layer.wallMicros.push_back(wall);
    }
  }
  fmt::print("{} rounds, {} idle threads; times in microseconds\n", rounds, threadCount);
  const auto& alone = layers.front();
  for (const auto& layer : layers) {
    std::vector<double> differences;
    for (std::size_t index = 0; index < layer.wallMicros.size(); ++index) {
      differences.push_back(layer.wallMicros[index] - alone.wallMicros[index]);
    }
    fmt::print("{:<42} wall median {:7.0f}, beyond the shell alone {:6.0f}; thread cpu {:6.0f}\n",
               layer.name, median(layer.wallMicros), median(differences), median(layer.cpuMicros));
  }
  return 0;
}
