// Paging the newest durable events of a session's event log, paging back through a history of
// screenshots, and appending to it, at several lengths of log. The logs are prepared outside the
// timed loops, written directly in the log's own line forms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/jsonl_agent_event_log.hpp"
#include "iteration_times.hpp"
#include "platform/uuid.hpp"
#include "stored_event_log.hpp"

namespace event_log_bench {

using namespace brivel::agent;
namespace fs = std::filesystem;

AgentSessionMetadata benchSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d"};
  session.cwd = "/home/user/project";
  return session;
}

AgentEvent benchEvent() {
  return AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high});
}

struct PreparedLog {
  fs::path root;
  AgentEventID leaf;
};

/// A log of `count` events in one chain, in segments of the log's default size.
PreparedLog prepareLog(int64_t count) {
  auto root =
      fs::temp_directory_path() / ("brivel-event-log-bench-" + brivel::platform::newUuidV4());
  const auto leaf = brivel::bench::writeStoredEventLog(root, benchSession(), count,
                                                       [](int64_t) { return benchEvent(); });
  return {std::move(root), *leaf};
}

void BM_EventLogPageNewest100(benchmark::State& state) {
  const auto prepared = prepareLog(state.range(0));
  JSONLAgentEventLog log(prepared.root, benchSession());
  for (auto _ : state) {
    benchmark::DoNotOptimize(log.loadLatestDurables(prepared.leaf, 100));
  }
  fs::remove_all(prepared.root);
}
BENCHMARK(BM_EventLogPageNewest100)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_EventLogOpenAndPageNewest100(benchmark::State& state) {
  const auto prepared = prepareLog(state.range(0));
  for (auto _ : state) {
    JSONLAgentEventLog log(prepared.root, benchSession());
    benchmark::DoNotOptimize(log.loadLatestDurables(prepared.leaf, 100));
  }
  fs::remove_all(prepared.root);
}
BENCHMARK(BM_EventLogOpenAndPageNewest100)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A session's history with a screenshot every tenth event, paged back from its newest page to
// its first as the transcript does when scrolled to the top: each page looks for the oldest
// entry it shows through the newer segments of megabytes, then walks back from it.
void BM_EventLogPageBackThroughScreenshots(benchmark::State& state) {
  constexpr int64_t kEvents = 2'300;
  constexpr int64_t kPage = 100;
  std::vector<uint8_t> screenshot(256 * 1024);
  for (std::size_t index = 0; index < screenshot.size(); ++index) {
    screenshot[index] = static_cast<uint8_t>(index * 2654435761U >> 24);
  }
  const auto prompt = AgentEvent::prompted(Prompted{
      TurnID{"turn"},
      "message",
      {AgentContent::text("What changed on the screen?"),
       AgentContent::image(AgentMedia{AgentMedia::Source::bytes(screenshot), "image/png", {}})}});
  const auto root =
      fs::temp_directory_path() / ("brivel-event-log-bench-" + brivel::platform::newUuidV4());
  const auto leaf = brivel::bench::writeStoredEventLog(
      root, benchSession(), kEvents,
      [&](int64_t number) { return number % 10 == 0 ? prompt : benchEvent(); });
  JSONLAgentEventLog log(root, benchSession());
  int64_t pages = 0;
  for (auto _ : state) {
    auto page = log.loadLatestDurables(*leaf, kPage);
    for (++pages; !page.empty(); ++pages) page = log.loadDurablesBefore(page.front().id, kPage);
  }
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
  fs::remove_all(root);
}
BENCHMARK(BM_EventLogPageBackThroughScreenshots)->Unit(benchmark::kMillisecond);

void BM_EventLogAppend(benchmark::State& state) {
  const auto prepared = prepareLog(state.range(0));
  JSONLAgentEventLog log(prepared.root, benchSession());
  // Each append is also timed alone: the manifest is written when a segment opens, once in a
  // thousand appends, which the mean spreads over the others and the median leaves out.
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] { benchmark::DoNotOptimize(log.append(benchEvent(), std::nullopt)); });
  }
  state.counters["p50_us"] = times.medianMicros();
  fs::remove_all(prepared.root);
}
BENCHMARK(BM_EventLogAppend)
    ->Arg(1'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// A retry as the harness makes it, and the reply after it: the leaf set back to the entry
// before it, an append there, which hangs under another parent than the entry stored just
// before it, and one that goes on from that.
void BM_EventLogRetry(benchmark::State& state) {
  const auto prepared = prepareLog(state.range(0));
  JSONLAgentEventLog log(prepared.root, benchSession());
  auto last = log.append(benchEvent(), std::nullopt);
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] {
      log.setCurrentLeaf(last.parentId);
      const auto retried = log.append(benchEvent(), std::nullopt);
      last = log.append(benchEvent(), std::nullopt);
      benchmark::DoNotOptimize(retried);
    });
  }
  state.counters["p50_us"] = times.medianMicros();
  state.counters["segments"] = static_cast<double>(log.loadManifest().segments.size());
  fs::remove_all(prepared.root);
}
BENCHMARK(BM_EventLogRetry)->Arg(1'000)->Unit(benchmark::kMicrosecond)->Iterations(2'000);

// A long session retried often: 20,000 events through the log's own appends, every tenth of
// them a retry of the one before, opened and paged as the transcript shows it.
void BM_EventLogOpenAndPageNewest100AfterRetries(benchmark::State& state) {
  constexpr int64_t kEvents = 20'000;
  const auto root =
      fs::temp_directory_path() / ("brivel-event-log-bench-" + brivel::platform::newUuidV4());
  std::optional<AgentEventID> leaf;
  std::size_t segments = 0;
  const auto writeStart = std::chrono::steady_clock::now();
  {
    JSONLAgentEventLog log(root, benchSession());
    std::optional<AgentEventID> parentOfLeaf;
    for (int64_t number = 0; number < kEvents; ++number) {
      const auto entry = log.append(benchEvent(), number % 10 == 9 ? parentOfLeaf : leaf);
      parentOfLeaf = entry.parentId;
      leaf = entry.id;
    }
    segments = log.loadManifest().segments.size();
  }
  const std::chrono::duration<double> writing = std::chrono::steady_clock::now() - writeStart;
  for (auto _ : state) {
    JSONLAgentEventLog log(root, benchSession());
    benchmark::DoNotOptimize(log.loadLatestDurables(*leaf, 100));
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["write_s"] = writing.count();
  fs::remove_all(root);
}
BENCHMARK(BM_EventLogOpenAndPageNewest100AfterRetries)->Unit(benchmark::kMillisecond);

// A prompt carrying a 5 MB image: the bytes become base64 once and are copied twice more on
// the way to the file (into the JSON tree, then into the escaped line), so this runs at a few
// memory copies' cost.
void BM_EventLogAppendFiveMegabytePrompt(benchmark::State& state) {
  const auto prepared = prepareLog(1);
  JSONLAgentEventLog log(prepared.root, benchSession());
  std::vector<uint8_t> image(5 << 20);
  for (std::size_t index = 0; index < image.size(); ++index) {
    image[index] = static_cast<uint8_t>(index * 2654435761U >> 24);
  }
  const auto prompt = AgentEvent::prompted(Prompted{
      TurnID{"turn"}, "message",
      {AgentContent::text("What is in this picture?"),
       AgentContent::image(AgentMedia{AgentMedia::Source::bytes(image), "image/png", "shot.png"})}});
  for (auto _ : state) {
    auto event = prompt;
    benchmark::DoNotOptimize(log.append(std::move(event), std::nullopt));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
  fs::remove_all(prepared.root);
}
BENCHMARK(BM_EventLogAppendFiveMegabytePrompt)->Unit(benchmark::kMillisecond);

}  // namespace event_log_bench
