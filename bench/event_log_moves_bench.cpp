// The cost of moves in a session's event log: each retry or move back opens a segment, so a
// session retried every tenth event has a hundred times the segments of one never retried.
// Every session holds 20,000 events written through the log's own appends; the argument says
// how every tenth of them is stored: as the next (0, no moves), as a retry of the one before
// (1), or after a move back to the entry five before it, as a person goes back in the
// transcript and on from there (2); 1 and 2 make 2,000 moves. Each is opened, and paged back
// 200 entries at a time from its newest entry to its first, as the transcript does when
// scrolled to the top.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/jsonl_agent_event_log.hpp"
#include "iteration_times.hpp"
#include "platform/uuid.hpp"

namespace event_log_moves_bench {

using namespace brivel::agent;
namespace fs = std::filesystem;

constexpr int64_t kEvents = 20'000;
constexpr int64_t kEventsPerMove = 10;
constexpr int64_t kPage = 200;
// How far a move back goes: the entries of the branch it leaves.
constexpr std::size_t kStepsBack = 5;

enum class Moves : int64_t { none = 0, retries = 1, movesBack = 2 };

AgentSessionMetadata movesSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e"};
  session.cwd = "/home/user/project";
  return session;
}

AgentEvent movesEvent() {
  return AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high});
}

struct WrittenSession {
  fs::path root;
  AgentEventID leaf;
  std::size_t segments = 0;
};

WrittenSession writeSession(Moves moves) {
  WrittenSession written{
      fs::temp_directory_path() / ("brivel-event-log-moves-bench-" + brivel::platform::newUuidV4()),
      AgentEventID{},
      0};
  JSONLAgentEventLog log(written.root, movesSession());
  // The current branch, oldest first.
  std::vector<AgentEventID> branch;
  for (int64_t number = 0; number < kEvents; ++number) {
    const bool isMove = moves != Moves::none && number % kEventsPerMove == kEventsPerMove - 1;
    std::optional<AgentEventID> parent;
    if (!branch.empty()) parent = branch.back();
    if (isMove && moves == Moves::retries) {
      branch.pop_back();
      parent = branch.empty() ? std::nullopt : std::optional(branch.back());
    } else if (isMove && branch.size() > kStepsBack) {
      branch.resize(branch.size() - kStepsBack);
      log.setCurrentLeaf(branch.back());
      parent.reset();
    }
    branch.push_back(log.append(movesEvent(), parent).id);
  }
  written.leaf = branch.back();
  written.segments = log.loadManifest().segments.size();
  return written;
}

Moves movesOf(const benchmark::State& state) { return static_cast<Moves>(state.range(0)); }

// Opening the session as the app does on a writer's first read: the manifest read and checked
// against the files, and the leaf taken.
void BM_EventLogOpenWithMoves(benchmark::State& state) {
  const auto written = writeSession(movesOf(state));
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] {
      JSONLAgentEventLog log(written.root, movesSession());
      benchmark::DoNotOptimize(log.currentLeaf());
    });
  }
  state.counters["p50_ms"] = times.medianMicros() / 1000;
  state.counters["segments"] = static_cast<double>(written.segments);
  fs::remove_all(written.root);
}
BENCHMARK(BM_EventLogOpenWithMoves)
    ->ArgName("moves")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The whole scroll back, each page of 200 timed alone: the median page is what a person
// scrolling feels at each step.
void BM_EventLogPageBack200WithMoves(benchmark::State& state) {
  const auto written = writeSession(movesOf(state));
  JSONLAgentEventLog log(written.root, movesSession());
  IterationTimes pages;
  for (auto _ : state) {
    auto page = log.loadLatestDurables(written.leaf, kPage);
    while (!page.empty()) {
      const auto oldest = page.front().id;
      pages.time([&] { page = log.loadDurablesBefore(oldest, kPage); });
    }
  }
  state.counters["page_p50_ms"] = pages.medianMicros() / 1000;
  state.counters["segments"] = static_cast<double>(written.segments);
  fs::remove_all(written.root);
}
BENCHMARK(BM_EventLogPageBack200WithMoves)
    ->ArgName("moves")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace event_log_moves_bench
