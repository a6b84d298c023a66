// Text deltas of a streaming reply on their way to the clients: each run-loop update is
// translated into public events as the harness does, published (live-only, so never logged)
// and fanned out by the broadcaster to three subscribers, each draining its stream on a thread
// of its own, as three windows on one session would. The identifiers and texts have the
// lengths a real reply gives them, so that copying them costs what it costs in the app.
//
// Flat out, the producer sends as fast as it can: deltas per second (wall time), the CPU time
// of the whole process per delta (steadier than wall time on a shared, loaded machine) and how
// long a delta took from its publish to each subscriber. Paced, a delta comes every few tens
// of microseconds, as when several replies stream at once: the subscribers' CPU time per delta
// shows what waiting for the next one costs them. Each runs several repetitions; read the
// median and the spread (min, max).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/event_broadcaster.hpp"
#include "agent/harness/loop_event_translator.hpp"
#include "agent/harness/public_event_publisher.hpp"

namespace event_stream_bench {

using namespace brivel::agent;
using Clock = std::chrono::steady_clock;

constexpr int kStreamSubscribers = 3;
constexpr auto kRepetitions = 7;
// Between deltas of the paced run. sleep_for overshoots it; the gap counts only as "the
// subscribers run dry between deltas".
constexpr std::chrono::microseconds kPace{20};

int64_t nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The CPU time of every thread of the process, and how often its threads were switched out:
// a thread that sleeps for want of a value and is woken for the next costs a switch.
struct ProcessUsage {
  double cpuSeconds = 0;
  int64_t contextSwitches = 0;

  static ProcessUsage now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
  }
};

double threadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The delta's text starts with its sequence number, so a subscriber can look up when it was
// sent; the rest pads it to the length of a typical delta.
std::string deltaText(int64_t sequence) { return fmt::format("{:08} tokens of reply", sequence); }

int64_t sequenceOf(const AgentEventStreamItem& item) {
  const auto* delta = item.event().getIf<ContentDelta>();
  const auto* text = delta != nullptr ? delta->delta.textIf() : nullptr;
  int64_t sequence = -1;
  if (text != nullptr) std::from_chars(text->data(), text->data() + text->size(), sequence);
  return sequence;
}

// One reply streaming to three subscribers: what a run of either benchmark needs.
struct StreamFixture {
  Model model;
  AssistantMessageSnapshot snapshot;
  std::optional<std::string> operation = "0f8fad5b-d9cb-469f-a165-70867728950e";

  StreamFixture() : snapshot(reply()) {
    model.id = "claude-sonnet-4-5-20250929";
    model.provider = "anthropic";
  }

  static AssistantMessage reply() {
    AssistantMessage message;
    message.messageId = "msg_01XFDUDYJgAACzvnptvVoYEL";
    message.content = {AssistantContentBlock::text("", std::nullopt)};
    return message;
  }

  [[nodiscard]] AgentLoopEvent update(int64_t sequence) const {
    return AgentLoopEvent::messageUpdate(
        snapshot, AssistantMessageEvent::textDelta(0, deltaText(sequence), snapshot));
  }
};

// Three subscribers draining their streams; each records every delta's latency and its own CPU
// time.
class Subscribers {
 public:
  Subscribers(EventBroadcaster& broadcaster, int64_t deltaCount)
      : sentAt_(static_cast<std::size_t>(deltaCount)),
        latencies_(kStreamSubscribers),
        cpuSeconds_(kStreamSubscribers) {
    for (auto& mine : latencies_) mine.reserve(static_cast<std::size_t>(deltaCount));
    for (int index = 0; index < kStreamSubscribers; ++index) {
      threads_.emplace_back([this, stream = broadcaster.subscribe(), index]() mutable {
        auto& mine = latencies_[static_cast<std::size_t>(index)];
        const auto cpuStart = threadCpuSeconds();
        while (auto item = stream.receive()) {
          const auto sequence = sequenceOf(*item);
          if (sequence < 0) continue;
          mine.push_back(nanosecondsNow() - sentAt_[static_cast<std::size_t>(sequence)].load(
                                                std::memory_order_relaxed));
        }
        cpuSeconds_[static_cast<std::size_t>(index)] = threadCpuSeconds() - cpuStart;
      });
    }
  }

  void markSent(int64_t sequence) {
    sentAt_[static_cast<std::size_t>(sequence)].store(nanosecondsNow(), std::memory_order_relaxed);
  }

  /// Waits for every subscriber to drain its stream; call after the broadcaster finished.
  void join() { threads_.clear(); }

  [[nodiscard]] double cpuSeconds() const {
    double total = 0;
    for (const auto seconds : cpuSeconds_) total += seconds;
    return total;
  }

  void reportLatencies(benchmark::State& state, int64_t deltaCount) const {
    std::vector<int64_t> all;
    for (const auto& mine : latencies_) all.insert(all.end(), mine.begin(), mine.end());
    if (all.size() != static_cast<std::size_t>(deltaCount) * kStreamSubscribers) {
      state.SkipWithError("a subscriber missed deltas");
      return;
    }
    std::sort(all.begin(), all.end());
    const auto at = [&](double quantile) {
      const auto last = static_cast<double>(all.size() - 1);
      return static_cast<double>(all[static_cast<std::size_t>(quantile * last)]) / 1e3;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
  }

 private:
  std::vector<std::atomic<int64_t>> sentAt_;
  std::vector<std::vector<int64_t>> latencies_;
  std::vector<double> cpuSeconds_;
  // Last: joined before the vectors they fill are destroyed.
  std::vector<std::jthread> threads_;
};

// Flat out when `pace` is zero; otherwise the producer sleeps that long after every delta.
void streamDeltasToThreeSubscribers(benchmark::State& state, std::chrono::microseconds pace) {
  const auto deltaCount = state.range(0);
  const StreamFixture fixture;
  for (auto _ : state) {
    EventBroadcaster broadcaster(static_cast<std::size_t>(deltaCount) + 16);
    PublicEventPublisher publisher(nullptr, broadcaster);
    LoopEventTranslator translator;
    Subscribers subscribers(broadcaster, deltaCount);

    const auto usageStart = ProcessUsage::now();
    const auto start = Clock::now();
    for (int64_t sequence = 0; sequence < deltaCount; ++sequence) {
      const auto update = fixture.update(sequence);
      subscribers.markSent(sequence);
      for (auto& event : translator.translate(update, fixture.operation, fixture.model)) {
        publisher.publish(std::move(event));
      }
      if (pace.count() > 0) std::this_thread::sleep_for(pace);
    }
    broadcaster.finish();
    subscribers.join();
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto usageEnd = ProcessUsage::now();

    const auto count = static_cast<double>(deltaCount);
    state.counters["deltas_per_s"] = count / seconds;
    state.counters["cpu_ns_per_delta"] =
        (usageEnd.cpuSeconds - usageStart.cpuSeconds) * 1e9 / count;
    state.counters["subscriber_cpu_ns_per_delta"] = subscribers.cpuSeconds() * 1e9 / count;
    // Paced, the producer's own sleeps count too: about one switch per delta.
    state.counters["switches_per_delta"] =
        static_cast<double>(usageEnd.contextSwitches - usageStart.contextSwitches) / count;
    subscribers.reportLatencies(state, deltaCount);
  }
}

double minimumOf(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double maximumOf(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// One iteration per repetition, so that the median and the spread are over whole runs.
void repeatWithSpread(benchmark::internal::Benchmark* run) {
  run->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min", minimumOf)
      ->ComputeStatistics("max", maximumOf)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK_CAPTURE(streamDeltasToThreeSubscribers, flatOut, std::chrono::microseconds{0})
    ->Arg(200'000)
    ->Apply(repeatWithSpread);

BENCHMARK_CAPTURE(streamDeltasToThreeSubscribers, paced, kPace)
    ->Arg(20'000)
    ->Apply(repeatWithSpread);

}  // namespace event_stream_bench
