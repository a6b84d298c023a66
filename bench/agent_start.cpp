// The start that agent_steps times from outside: a new session in a fresh directory and one
// prompt to the Messages server at the given address, which answers with a final text at
// once. Prints when main was entered and when the engine's set-up began, in nanoseconds on
// the steady clock, which the parent reads too (it is system-wide).
//
// Usage: agent_start BASE_URL

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include <fmt/core.h>

#include "agent_engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanosecondsOf(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto mainEntered = Clock::now();
  if (argc != 2) {
    fmt::print(stderr, "usage: agent_start BASE_URL\n");
    return 2;
  }
  try {
    using namespace brivel::bench;
    TemporaryDirectory directory;
    const auto engineStart = Clock::now();
    const Arguments arguments;
    auto engine = startEngine(directory.path(), argv[1], arguments, "sk-bench",
                              storeSession(directory.path(), arguments));
    (void)engine.harness->prompt("Say hello.");
    engine.stop();
    fmt::print("{} {}\n", nanosecondsOf(mainEntered), nanosecondsOf(engineStart));
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "agent_start: {}\n", error.what());
    return 2;
  }
}
