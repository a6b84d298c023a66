// Paging the newest durable events of a session's event log, paging back through a history of
// screenshots, and appending to it, at several lengths of log. The logs are prepared outside the
// timed loops, written directly in the log's own line forms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/jsonl_agent_event_log.hpp"
#include "iteration_times.hpp"
#include "platform/uuid.hpp"
#include "stored_event_log.hpp"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
