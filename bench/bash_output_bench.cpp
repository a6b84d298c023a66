// How fast command output streams through the bash tool, and how much memory the tool keeps
// while a command writes far more than it holds: a gigabyte of output must pass at 100 MB/s or
// more with the process's peak resident memory under 64 MB.
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/env/posix_execution_env.hpp"
#include "agent/tools/bash_tool.hpp"

namespace {

using brivel::agent::AgentToolUpdate;
using brivel::agent::JSONValue;

constexpr int64_t kMebibyte = 1'048'576;

int64_t peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
}

// One command writing `mebibytes` MiB, run through the tool; counts what reached the updates.
// The command is `before` + the size in MiB + "M" + `after`.
void streamThroughBashTool(benchmark::State& state, const char* before, const char* after) {
  const auto mebibytes = state.range(0);
  const auto scratch = std::filesystem::temp_directory_path() / "brivel-bash-bench";
  auto env = std::make_shared<brivel::agent::PosixExecutionEnv>(
      std::string(), brivel::agent::PosixExecutionEnvSettings{scratch.string()});
  const auto command = before + std::to_string(mebibytes) + "M" + after;
  const brivel::agent::BashTool tool;
  int64_t streamed = 0;
  int64_t updates = 0;
  const auto onUpdate = [&](const AgentToolUpdate& update) {
    ++updates;
    if (const auto* delta = update.getIf<AgentToolUpdate::TextDelta>()) {
      streamed += static_cast<int64_t>(delta->text.size());
    }
  };
  for (auto _ : state) {
    streamed = 0;
    updates = 0;
    const auto result = tool.execute("bench", JSONValue::object({{"command", command}}), env,
                                     onUpdate, nullptr);
    benchmark::DoNotOptimize(result);
  }
  if (streamed != mebibytes * kMebibyte) {
    state.SkipWithError("the updates did not carry the whole output");
    return;
  }
  state.SetBytesProcessed(state.iterations() * mebibytes * kMebibyte);
  state.counters["updates"] = static_cast<double>(updates);
  state.counters["peakRssMB"] = static_cast<double>(peakResidentBytes()) / kMebibyte;
  std::filesystem::remove_all(scratch);
}

// Long lines: chunks are cut at the 4096-byte limit.
void unbrokenOutput(benchmark::State& state) {
  streamThroughBashTool(state, "head -c ", " /dev/zero | tr '\\0' a");
}
// Lines of 80 bytes: one chunk per line.
void lineOutput(benchmark::State& state) {
  const auto line = "yes " + std::string(79, 'a') + " | head -c ";
  streamThroughBashTool(state, line.c_str(), "");
}
// Two-byte lines, the worst case for per-line chunks.
void shortLineOutput(benchmark::State& state) {
  streamThroughBashTool(state, "yes | head -c ", "");
}

BENCHMARK(unbrokenOutput)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(lineOutput)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(shortLineOutput)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
