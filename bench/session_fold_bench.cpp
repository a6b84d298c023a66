// Opening a stored session whose event log holds 50,000 durable events: the session's reader
// folds the whole branch into its runtime state off the main thread, which receives one state.
// Measured from start() until that state has reached the main thread; the log is written
// directly outside the timed loop, in the log's own line forms. The CPU column counts every
// thread of the process, since the reading and decoding run on threads of their own.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "agent/harness/agent_runtime_event_reducer.hpp"
#include "app_runtime/sessions/session.hpp"
#include "session_bench_support.hpp"
#include "stored_session.hpp"

namespace {

using namespace brivel::agent;
namespace fs = std::filesystem;
using brivel::runtime::Session;

constexpr const char* kLastModel = "bench-last-model";

AgentEvent eventNumber(int64_t number, int64_t count) {
  if (number == count - 1) {
    Model model;
    model.id = kLastModel;
    model.provider = "anthropic";
    return AgentEvent::modelChanged(ModelChanged{std::nullopt, model});
  }
  const auto turn = TurnID("turn-" + std::to_string(number / 10));
  if (number % 10 == 9) return AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()});
  return AgentEvent::contentCompleted(
      ContentCompleted{turn, ContentBlockID("block-" + std::to_string(number)), LLMCallID("call"),
                       AgentContent::text(std::string(200, 'x'))});
}

void BM_SessionStartFoldsStoredHistory(benchmark::State& state) {
  const auto events = state.range(0);
  const auto stored = brivel::bench::storeSession(
      events, [events](int64_t number) { return eventNumber(number, events); });
  brivel::bench::BenchMainQueue main;
  const auto bindings = stored.bindings();
  const auto openOnce = [&] {
    auto session = Session::create(bindings, stored.metadata, main.executor());
    session->start();
    main.runUntil(
        [&] { return session->model().value() && session->model().value()->id == kLastModel; });
    return session;
  };
  if (!openOnce()) throw std::runtime_error("the history was not folded");
  main.drain();
  for (auto _ : state) {
    auto session = openOnce();
    state.PauseTiming();
    session.reset();
    main.drain();
    state.ResumeTiming();
  }
  fs::remove_all(stored.scratch);
}

// The fold alone, as the reader runs it over the loaded entries.
void BM_FoldEntries(benchmark::State& state) {
  std::vector<AgentEvent> events;
  for (int64_t number = 0; number < state.range(0); ++number) {
    events.push_back(eventNumber(number, state.range(0)));
  }
  for (auto _ : state) {
    AgentRuntimeEventReducer reducer;
    for (const auto& event : events) reducer.apply(event);
    benchmark::DoNotOptimize(reducer.currentState());
  }
}

}  // namespace

BENCHMARK(BM_SessionStartFoldsStoredHistory)
    ->Arg(1'000)
    ->Arg(50'000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldEntries)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
