// The start that agent_steps times from outside: a new session in a fresh directory (or, given
// DIRECTORY, the one session agent_steps stored there) and one prompt to the Messages server
// at the given address, which answers with a final text at once. Prints when main was entered
// and when the engine's set-up began, in nanoseconds on the steady clock, which the parent
// reads too (it is system-wide), and its peak resident memory in kB.
//
// Usage: agent_start BASE_URL [DIRECTORY]

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "agent_engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanosecondsOf(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// This process's peak resident memory since its exec (VmHWM): what the parent's wait4 gives is
// no use, as Linux carries the spawning process's peak over an exec.
long long peakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto mainEntered = Clock::now();
  if (argc != 2 && argc != 3) {
    fmt::print(stderr, "usage: agent_start BASE_URL [DIRECTORY]\n");
    return 2;
  }
  try {
    using namespace brivel::bench;
    TemporaryDirectory scratch;
    const auto directory = argc == 3 ? std::filesystem::path(argv[2]) : scratch.path();
    const auto engineStart = Clock::now();
    const Arguments arguments;
    auto engine =
        startEngine(directory, argv[1], arguments, "sk-bench",
                    argc == 3 ? findStoredSession(directory) : storeSession(directory, arguments));
    (void)engine.harness->prompt("Say hello.");
    engine.stop();
    fmt::print("{} {} {}\n", nanosecondsOf(mainEntered), nanosecondsOf(engineStart),
               peakKilobytes());
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "agent_start: {}\n", error.what());
    return 2;
  }
}
