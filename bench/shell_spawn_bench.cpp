// What starting a command costs the engine: one `bash -c true` run to its end through
// ChildProcess, from a process that holds a number of idle threads as the engine does (event
// stream, HTTP client, harness, tasks). Each start shares or copies this process's memory for
// a moment, and every change of its mappings then reaches the processors those threads ran
// on; so the thread count is the argument, and 0 is the floor. `/bin/true` in place of bash
// shows the start without the shell's own loading.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <string>

#include "idle_threads.hpp"
#include "iteration_times.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"

namespace shell_spawn_bench {

using brivel::platform::CancellationSignal;
using brivel::platform::ChildProcess;
using brivel::platform::ChildProcessOptions;

void runToEnd(benchmark::State& state, const std::string& shell) {
  const IdleThreads threads(state.range(0));
  ChildProcessOptions options;
  options.shell = shell;
  options.command = "true";
  CancellationSignal neverCancelled;
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] {
      const auto result = ChildProcess::run(options, {}, neverCancelled);
      if (result.exitCode != 0) state.SkipWithError("the command failed");
    });
  }
  state.counters["median_us"] = times.medianMicros();
  state.counters["p90_us"] = times.percentileMicros(0.9);
}

void BM_BashTrue(benchmark::State& state) { runToEnd(state, "/bin/bash"); }
void BM_BinTrue(benchmark::State& state) { runToEnd(state, "/bin/true"); }

BENCHMARK(BM_BashTrue)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_BinTrue)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace shell_spawn_bench
