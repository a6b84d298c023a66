// Paging the newest durable events of a session's event log and appending to it, at several
// lengths of log. The logs are prepared outside the timed loops: segment files and the manifest
// are written directly, in the log's own line forms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/harness/agent_event_log_manifest.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "iteration_times.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace {

using namespace brivel::agent;
namespace fs = std::filesystem;

constexpr int64_t kSegmentSize = JSONLAgentEventLog::kDefaultMaxEntriesPerSegment;
constexpr int64_t kTimestamp = 1'741'064'769'000;

AgentSessionMetadata benchSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d"};
  session.cwd = "/home/user/project";
  return session;
}

AgentEvent benchEvent() {
  return AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high});
}

void appendLine(std::ofstream& file, const AgentEventSegmentLine& line) {
  file << encodeEventSegmentLine(line) << '\n';
}

struct PreparedLog {
  fs::path root;
  AgentEventID leaf;
};

/// A log of `count` events in one chain, in segments of the log's default size.
PreparedLog prepareLog(int64_t count) {
  const auto root =
      fs::temp_directory_path() / ("brivel-event-log-bench-" + brivel::platform::newUuidV4());
  fs::create_directories(root);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  AgentEventLogManifest manifest{benchSession(), {}};
  std::optional<AgentEventID> parent;
  std::optional<AgentEventSegmentID> previous;
  for (int64_t sequence = 0; sequence * kSegmentSize < count; ++sequence) {
    AgentEventSegmentDescriptor descriptor{AgentEventSegmentID{brivel::platform::newUuidV4()},
                                           sequence,
                                           previous,
                                           std::nullopt,
                                           std::nullopt,
                                           0,
                                           std::nullopt};
    descriptor.path = JSONLAgentEventLog::segmentFilename(sequence, descriptor.id);
    std::ofstream file(root / *descriptor.path, std::ios::binary);
    appendLine(file, {AgentEventSegmentHeader{descriptor.id, manifest.session.id, sequence,
                                              previous, kTimestamp, parent}});
    const auto end = std::min(count, (sequence + 1) * kSegmentSize);
    for (int64_t number = sequence * kSegmentSize; number < end; ++number) {
      AgentEventEntry entry{AgentEventID{brivel::platform::newUuidV4()},
                            manifest.session.id,
                            descriptor.id,
                            parent,
                            kTimestamp,
                            benchEvent()};
      appendLine(file, {entry});
      if (!descriptor.firstEventId) descriptor.firstEventId = entry.id;
      descriptor.lastEventId = entry.id;
      descriptor.entryCount += 1;
      parent = entry.id;
    }
    if (end < count) {
      appendLine(file, {AgentEventSegmentFooter{descriptor.id, descriptor.entryCount,
                                                descriptor.firstEventId, descriptor.lastEventId,
                                                kTimestamp}});
    }
    manifest.session.currentSegmentId = descriptor.id;
    previous = descriptor.id;
    manifest.segments.push_back(descriptor);
  }
  manifest.session.currentLeaf = parent;
  std::ofstream(root / "manifest.json", std::ios::binary)
      << history_coding::encodeDocument(brivel::platform::encode(manifest));
  return {root, *parent};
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
