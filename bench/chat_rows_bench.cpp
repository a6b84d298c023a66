// Cost of one render engine step for a streaming delta, with N rows loaded above a streaming
// reply of S bytes: the step folds the delta, plans and measures the reply again and hands a
// frame to the sink. Arguments: loaded rows, reply bytes, and 1 to lay text out for real
// (offscreen Qt) or 0 to measure rows with fixed heights, which leaves the pipeline's own cost.
// Reports p50 and p95 per step in milliseconds, of wall time and of the process's CPU time (the
// caller only waits, so that is the worker's; it holds on a busy machine where wall time does
// not).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "offscreen_benchmarks.hpp"

namespace {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr double kWidth = 800;
constexpr int kSteps = 200;

class FixedMeasurer final : public chat::RowMeasurer {
 public:
  chat::RowMeasure measure(const chat::RowPlan&, double) override {
    return {chat::RowContent::Spacer{30}, 30, {}};
  }
};

agent::AgentEvent prompt(const std::string& turn) {
  return agent::AgentEvent::prompted(
      {agent::TurnID(turn), std::nullopt, {agent::AgentContent::text("A question about " + turn)}});
}

agent::AgentEvent delta(const std::string& text) {
  return agent::AgentEvent::contentDelta({agent::TurnID("live"), agent::ContentBlockID("B"),
                                          agent::LLMCallID("L"),
                                          agent::ContentDeltaValue::text(text)});
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string reply(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += "The reader keeps **partial frames** until the `boundary` arrives, then hands each "
            "one to the decoder.\n\n";
  }
  text.resize(bytes);
  return text;
}

void BM_StreamingStep(benchmark::State& state) {
  const auto loadedRows = static_cast<int>(state.range(0));
  const auto replyBytes = static_cast<std::size_t>(state.range(1));
  const bool isRealLayout = state.range(2) != 0;

  std::mutex mutex;
  uint64_t lastGeneration = 0;
  std::size_t lastRowCount = 0;
  std::unique_ptr<chat::RowMeasurer> measurer;
  if (isRealLayout) {
    measurer = std::make_unique<chat::ChatRowMeasurer>();
  } else {
    measurer = std::make_unique<FixedMeasurer>();
  }
  chat::ChatRenderEngine engine(
      kWidth, 8,
      [&](chat::ChatFrame frame) {
        std::scoped_lock lock(mutex);
        lastGeneration = frame.generation;
        if (frame.updates.back().table) lastRowCount = frame.updates.back().table->rows().size();
      },
      std::move(measurer), chat::ChatTimelineReducer(), chat::ChatCalendar::local());

  std::vector<agent::AgentEventEntry> page;
  for (int index = 0; index < loadedRows; ++index) {
    agent::AgentEventEntry entry;
    entry.id = agent::AgentEventID(fmt::format("e{}", index));
    entry.timestamp = 1'800'000'000'000;
    entry.event = prompt(fmt::format("t{}", index));
    page.push_back(std::move(entry));
  }
  engine.setViewportHeight(0);
  engine.replaceAll(page, false, std::nullopt);
  engine.applyDelta(delta(reply(replyBytes)), std::nullopt);
  engine.flush().get();
  {
    // Checked once before timing: every loaded row and the reply are in the list.
    std::scoped_lock lock(mutex);
    if (lastRowCount < static_cast<std::size_t>(loadedRows) + 2) std::abort();
  }

  std::vector<double> stepsMs;
  std::vector<double> cpuMs;
  stepsMs.reserve(kSteps);
  cpuMs.reserve(kSteps);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processCpuMs();
    engine.applyDelta(delta(" more"), std::nullopt);
    engine.flush().get();
    cpuMs.push_back(processCpuMs() - cpuStart);
    stepsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  {
    std::scoped_lock lock(mutex);
    if (lastGeneration != 2 + stepsMs.size()) std::abort();  // one frame per step, none lost
  }
  const auto at = [](std::vector<double>& values, double quantile) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(values.size())))];
  };
  state.counters["p50_ms"] = at(stepsMs, 0.50);
  state.counters["p95_ms"] = at(stepsMs, 0.95);
  state.counters["cpu_p50_ms"] = at(cpuMs, 0.50);
  state.counters["cpu_p95_ms"] = at(cpuMs, 0.95);
}
BENCHMARK(BM_StreamingStep)
    ->ArgNames({"rows", "bytes", "layout"})
    ->ArgsProduct({{100, 1'000, 10'000}, {1'000, 8'000, 50'000}, {0, 1}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brivel::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
