// Appending to and opening a session's segmented history at several sizes, the way a session's
// manager does it. The histories are prepared outside the timed loops: segment files and the
// manifest are written directly and the store builds the index when it first opens them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent/messages/content_block.hpp"
#include "agent/messages/user_message.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_index_table.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/session_metadata.hpp"
#include "iteration_times.hpp"
#include "platform/uuid.hpp"

namespace history_store_bench {

using namespace brivel::agent;
namespace fs = std::filesystem;

constexpr int64_t kSegmentSize = SegmentedAgentHistoryStore::kDefaultMaxEntriesPerSegment;
constexpr int64_t kTimestamp = 1'741'064'769'000;

SessionMetadata benchMetadata() {
  SessionMetadata metadata;
  metadata.id = "9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d";
  metadata.cwd = "/home/user/project";
  metadata.createdAt = kTimestamp;
  return metadata;
}

/// A short user prompt: about 350 bytes per segment line.
AgentMessage benchMessage() {
  return AgentMessage::user(
      UserMessage{.content = {ContentBlock::text(std::string(160, 'x'))}, .timestamp = kTimestamp});
}

SessionEntry benchEntry(const std::string& id, std::optional<std::string> parentId) {
  return SessionEntry::message(MessageEntry{.id = id,
                                            .parentId = std::move(parentId),
                                            .timestamp = kTimestamp,
                                            .message = benchMessage()});
}

std::string entryId(int64_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(number));
  return text;
}

/// A history of `count` entries in a chain, written without the store.
fs::path prepareHistory(int64_t count) {
  const auto root = fs::temp_directory_path() / ("brivel-history-bench-" + brivel::platform::newUuidV4());
  fs::create_directories(root);
  auto manifest = makeAgentHistoryManifest(benchMetadata());
  std::string file;
  for (int64_t number = 0; number < count; ++number) {
    if (number % kSegmentSize == 0) {
      AgentHistorySegmentDescriptor descriptor{
          .id = {brivel::platform::newUuidV4()},
          .sequence = number / kSegmentSize,
          .previousSegmentId = std::nullopt,
          .firstEntryId = std::nullopt,
          .lastEntryId = std::nullopt,
          .entryCount = 0,
          .path = "",
          .createdAt = kTimestamp,
          .closedAt = std::nullopt};
      if (!manifest.segments.empty()) descriptor.previousSegmentId = manifest.segments.back().id;
      descriptor.path = SegmentedAgentHistoryStore::segmentFilename(descriptor.sequence, descriptor.id);
      manifest.segments.push_back(descriptor);
      file = encodeSegmentLine({AgentHistorySegmentHeader{descriptor.id, manifest.historyId,
                                                          manifest.sessionId, descriptor.sequence,
                                                          descriptor.previousSegmentId, kTimestamp,
                                                          std::nullopt}});
    }
    auto& descriptor = manifest.segments.back();
    const auto id = entryId(number);
    file += encodeSegmentLine({AgentHistorySegmentEntry{
        descriptor.id, benchEntry(id, number == 0 ? std::nullopt
                                                  : std::optional(entryId(number - 1)))}});
    descriptor.entryCount += 1;
    if (!descriptor.firstEntryId) descriptor.firstEntryId = id;
    descriptor.lastEntryId = id;
    if ((number + 1) % kSegmentSize == 0 || number + 1 == count) {
      std::ofstream(root / descriptor.path, std::ios::binary) << file;
    }
  }
  manifest.currentLeaf = entryId(count - 1);
  manifest.currentSegmentId = manifest.segments.back().id;
  std::ofstream(root / "manifest.json", std::ios::binary)
      << history_coding::encodeDocument(brivel::platform::encode(manifest));
  // The first open builds and writes the index, so the timed opens find a whole history.
  SegmentedAgentHistoryStore store(root, benchMetadata());
  if (store.loadManifest().currentLeaf != entryId(count - 1)) std::abort();
  return root;
}

// One prompt appended through the session's manager: the segment line alone; the index records
// of a segment go beside the index, and the manifest is rewritten, when the segment closes
// (none of them synced).
void BM_AppendEntry(benchmark::State& state) {
  const auto count = state.range(0);
  const auto root = prepareHistory(count);
  SessionManager manager(std::make_shared<SegmentedAgentHistoryStore>(root, benchMetadata()),
                         benchMetadata());
  if (manager.getLeafId() != entryId(count - 1)) std::abort();
  const auto message = benchMessage();
  // Each append is also timed alone: the index files are written when a segment closes, once
  // in a thousand appends, which the mean spreads over the others and the median leaves out.
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] { benchmark::DoNotOptimize(manager.appendMessage(message)); });
  }
  state.counters["p50_us"] = times.medianMicros();
  fs::remove_all(root);
}
BENCHMARK(BM_AppendEntry)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What opening a stored session costs before its first turn: the store reads its manifest and
// index, the manager loads every entry, and the current branch becomes the model's context.
void BM_OpenSessionAndBuildContext(benchmark::State& state) {
  const auto count = state.range(0);
  const auto root = prepareHistory(count);
  for (auto _ : state) {
    SessionManager manager(std::make_shared<SegmentedAgentHistoryStore>(root, benchMetadata()),
                           benchMetadata());
    const auto context = manager.buildContext();
    if (static_cast<int64_t>(context.messages.size()) != count) std::abort();
    benchmark::DoNotOptimize(context);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_OpenSessionAndBuildContext)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenHistory(benchmark::State& state) {
  const auto root = prepareHistory(state.range(0));
  for (auto _ : state) {
    SegmentedAgentHistoryStore store(root, benchMetadata());
    benchmark::DoNotOptimize(store.currentLeaf());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_OpenHistory)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Reading a stored index document alone, in one part or in four at once: with a sink that
// keeps nothing (the reader's own cost) and with one that fills a table per part.
void BM_ReadIndexDocument(benchmark::State& state) {
  const auto root = prepareHistory(50'000);
  std::string text;
  {
    std::ifstream file(root / "index.json", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const auto parts = static_cast<std::size_t>(state.range(0));
  const bool isFilling = state.range(1) != 0;
  for (auto _ : state) {
    std::vector<AgentHistoryIndexTable> tables(parts);
    for (auto& table : tables) table.reserve(text.size() / 250 / parts, text.size() / 2 / parts);
    const auto version = readStoredIndexRecords(
        text, parts, [&](std::size_t part, std::string_view key, AgentHistoryIndexRecord&& record) {
          if (isFilling) (void)tables[part].insertOrAssign(record);
          benchmark::DoNotOptimize(key);
        });
    if (!version) std::abort();
  }
  fs::remove_all(root);
}
BENCHMARK(BM_ReadIndexDocument)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The store's share of opening a session for its first request: reading the documents and
// giving the manager every entry's outline, from the index alone.
void BM_OpenHistoryAndLoadOutlines(benchmark::State& state) {
  const auto root = prepareHistory(state.range(0));
  for (auto _ : state) {
    SegmentedAgentHistoryStore store(root, benchMetadata());
    int64_t count = 0;
    store.visitOutlines([&count](std::string_view id, std::optional<std::string_view> /*parentId*/,
                                 std::string_view /*kind*/) {
      benchmark::DoNotOptimize(id);
      ++count;
    });
    if (count != state.range(0)) std::abort();
  }
  fs::remove_all(root);
}
BENCHMARK(BM_OpenHistoryAndLoadOutlines)
    ->Arg(1'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace history_store_bench
