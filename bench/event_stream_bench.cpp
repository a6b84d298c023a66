// Text deltas of a streaming reply on their way to the clients: each run-loop update is
// translated into public events, published (live-only, so never logged) and fanned out by the
// broadcaster to three subscribers, each draining its stream on a thread of its own, as three
// windows on one session would. Reports the deltas per second and how long a delta took from
// its publish to each subscriber.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/event_broadcaster.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/public_event_publisher.hpp"

namespace {

using namespace brivel::agent;
using Clock = std::chrono::steady_clock;

constexpr int kStreamSubscribers = 3;

int64_t nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The delta's sequence number is its text, so a subscriber can look up when it was sent.
int64_t sequenceOf(const AgentEventStreamItem& item) {
  const auto* delta = item.event().getIf<ContentDelta>();
  const auto* text = delta != nullptr ? delta->delta.textIf() : nullptr;
  return text != nullptr ? std::stoll(*text) : -1;
}

void BM_StreamDeltasToThreeSubscribers(benchmark::State& state) {
  const auto deltaCount = state.range(0);
  Model model;
  model.id = "model-a";
  model.provider = "provider-a";
  AssistantMessage reply;
  reply.messageId = "M";
  reply.content = {AssistantContentBlock::text("", std::nullopt)};
  const AssistantMessageSnapshot snapshot(reply);
  const std::optional<std::string> operation = "OP";

  for (auto _ : state) {
    EventBroadcaster broadcaster(static_cast<std::size_t>(deltaCount) + 16);
    PublicEventPublisher publisher(nullptr, broadcaster);
    std::vector<std::atomic<int64_t>> sentAt(static_cast<std::size_t>(deltaCount));
    std::vector<std::vector<int64_t>> latencies(kStreamSubscribers);
    std::vector<std::jthread> subscribers;
    for (int index = 0; index < kStreamSubscribers; ++index) {
      subscribers.emplace_back([&, stream = broadcaster.subscribe(), index]() mutable {
        auto& mine = latencies[static_cast<std::size_t>(index)];
        mine.reserve(static_cast<std::size_t>(deltaCount));
        while (auto item = stream.receive()) {
          const auto sequence = sequenceOf(*item);
          if (sequence < 0) continue;
          mine.push_back(nanosecondsNow() -
                         sentAt[static_cast<std::size_t>(sequence)].load(std::memory_order_relaxed));
        }
      });
    }

    const auto start = Clock::now();
    for (int64_t sequence = 0; sequence < deltaCount; ++sequence) {
      const auto update = AgentLoopEvent::messageUpdate(
          snapshot, AssistantMessageEvent::textDelta(0, std::to_string(sequence), snapshot));
      sentAt[static_cast<std::size_t>(sequence)].store(nanosecondsNow(),
                                                       std::memory_order_relaxed);
      for (auto& event : publicEvents(update, operation, model)) publisher.publish(std::move(event));
    }
    broadcaster.finish();
    subscribers.clear();
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<int64_t> all;
    for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double quantile) {
      const auto last = static_cast<double>(all.size() - 1);
      return static_cast<double>(all[static_cast<std::size_t>(quantile * last)]) / 1e3;
    };
    state.counters["deltas_per_s"] = static_cast<double>(deltaCount) / seconds;
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
    state.counters["over_1ms"] = static_cast<double>(
        std::count_if(all.begin(), all.end(), [](int64_t latency) { return latency > 1'000'000; }));
  }
}
BENCHMARK(BM_StreamDeltasToThreeSubscribers)
    ->Arg(200'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
