// Cost of one render engine step for a streaming delta, with 100, 1,000 and 10,000 rows loaded
// above a streaming reply of S bytes: the step folds the delta, plans and measures the reply
// again and hands a frame to the sink. Arguments: reply bytes, and 1 to lay text out for real
// (offscreen Qt) or 0 to measure rows with fixed heights, which leaves the pipeline's own cost.
//
// The three loads run side by side, one step each in turn with the order rotating every round,
// so whatever load the machine carries falls on all of them alike. Each step is timed twice:
// the caller's wall time (delta queued to frame handed over), and the engine thread's CPU time,
// read in the frame sink on that thread: the thread does nothing but wait between one step's
// frame and the next step, so two readings frame a step. CPU time holds on a busy machine,
// where wall time also counts the waits for a core. The last loaded prompt holds an image the
// view reports as near, as when a screenshot was just sent: every step then looks for media.
//
// Reported per load: p50 and p95 of both clocks in milliseconds; and the 10,000-row figure over
// the 100-row one for each of the four. Every 50 steps the reply is set back to S bytes (a
// completed block with its first text), so that it stays near its size; that step is not a
// streaming step and is not counted, and neither is the first reply, which warms the caches.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "iteration_times.hpp"

namespace chat_rows_bench {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr double kWidth = 800;
constexpr std::array<int, 3> kLoadedRows = {100, 1'000, 10'000};
constexpr int kStepsPerReply = 50;
// The first reply warms up; the other 20 give 980 counted steps per load.
constexpr int kReplies = 21;
constexpr auto kImageURL = "https://example.com/screenshot.png";

class FixedMeasurer final : public chat::RowMeasurer {
 public:
  chat::RowMeasure measure(const chat::RowPlan&, double) override {
    return {chat::RowContent::Spacer{30}, 30, {}};
  }
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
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

agent::AgentEvent prompt(const std::string& turn, bool hasImage) {
  std::vector<agent::AgentContent> content{agent::AgentContent::text("A question about " + turn)};
  if (hasImage) {
    content.push_back(agent::AgentContent::image(
        {agent::AgentMedia::Source::url(kImageURL), "image/png", std::nullopt}));
  }
  return agent::AgentEvent::prompted({agent::TurnID(turn), std::nullopt, std::move(content)});
}

agent::AgentEvent delta(const std::string& text) {
  return agent::AgentEvent::contentDelta({agent::TurnID("live"), agent::ContentBlockID("B"),
                                          agent::LLMCallID("L"),
                                          agent::ContentDeltaValue::text(text)});
}

agent::AgentEvent completed(const std::string& text) {
  return agent::AgentEvent::contentCompleted({agent::TurnID("live"), agent::ContentBlockID("B"),
                                              agent::LLMCallID("L"),
                                              agent::AgentContent::text(text)});
}

std::unique_ptr<chat::RowMeasurer> makeMeasurer(bool isRealLayout) {
  if (isRealLayout) return std::make_unique<chat::ChatRowMeasurer>();
  return std::make_unique<FixedMeasurer>();
}

// One engine with its rows loaded and the reply streaming, and what its sink saw last.
class Load {
 public:
  Load(int loadedRows, const std::string& firstReply, bool isRealLayout)
      : loadedRows_(loadedRows),
        engine_(
            kWidth, 8, [this](chat::ChatFrame frame) { receive(std::move(frame)); },
            makeMeasurer(isRealLayout), chat::ChatTimelineReducer(), chat::ChatCalendar::local()) {
    std::vector<agent::AgentEventEntry> page;
    for (int index = 0; index < loadedRows; ++index) {
      agent::AgentEventEntry entry;
      entry.id = agent::AgentEventID(fmt::format("e{}", index));
      entry.timestamp = 1'800'000'000'000;
      entry.event = prompt(fmt::format("t{}", index), index == loadedRows - 1);
      page.push_back(std::move(entry));
    }
    engine_.setViewportHeight(0);
    engine_.replaceAll(page, false, std::nullopt);
    const auto lastPrompt = chat::MessageID(fmt::format("user-t{}", loadedRows - 1));
    engine_.setActiveMediaTargets(
        {{lastPrompt, chat::ChatContentID(fmt::format("user-{}-1", lastPrompt.raw()))}});
    engine_.applyDelta(delta(firstReply), std::nullopt);
    engine_.flush().get();
    std::scoped_lock lock(mutex_);
    // Checked once before timing: every loaded row, the image and the reply are in the list.
    if (rowCount_ < static_cast<std::size_t>(loadedRows) + 3) std::abort();
    firstStepGeneration_ = generation_;
  }

  struct Times {
    double wallMs = 0;
    double cpuMs = 0;
  };

  Times step(const agent::AgentEvent& event) {
    const auto cpuBefore = lastFrameCpuMs();
    const auto start = std::chrono::steady_clock::now();
    engine_.applyDelta(event, std::nullopt);
    engine_.flush().get();
    const auto wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++steps_;
    return {wallMs, lastFrameCpuMs() - cpuBefore};
  }

  /// One frame per step, none lost.
  [[nodiscard]] bool hasEveryFrame() {
    std::scoped_lock lock(mutex_);
    return generation_ == firstStepGeneration_ + steps_;
  }

  [[nodiscard]] int loadedRows() const { return loadedRows_; }

 private:
  void receive(chat::ChatFrame frame) {
    const auto cpuMs = threadCpuMs();
    std::scoped_lock lock(mutex_);
    frameCpuMs_ = cpuMs;
    generation_ = frame.generation;
    if (frame.updates.back().table) rowCount_ = frame.updates.back().table->rows().size();
  }

  double lastFrameCpuMs() {
    std::scoped_lock lock(mutex_);
    return frameCpuMs_;
  }

  int loadedRows_;
  uint64_t steps_ = 0;
  std::mutex mutex_;
  double frameCpuMs_ = 0;        // guarded by mutex_
  uint64_t generation_ = 0;      // guarded by mutex_
  uint64_t firstStepGeneration_ = 0;
  std::size_t rowCount_ = 0;     // guarded by mutex_
  // Last, so that its worker, which calls receive(), stops before the fields above go.
  chat::ChatRenderEngine engine_;
};

void BM_StreamingStep(benchmark::State& state) {
  const auto firstReply = reply(static_cast<std::size_t>(state.range(0)));
  const bool isRealLayout = state.range(1) != 0;
  std::vector<std::unique_ptr<Load>> loads;
  for (const auto rows : kLoadedRows) {
    loads.push_back(std::make_unique<Load>(rows, firstReply, isRealLayout));
  }

  std::vector<IterationTimes> wall(loads.size());
  std::vector<IterationTimes> cpu(loads.size());
  std::size_t round = 0;
  for (auto _ : state) {
    const bool isRewind = round % kStepsPerReply == 0;
    const bool isCounted = !isRewind && round >= kStepsPerReply;
    // A new word each step: no text repeats, so no cache holds a step's layout beforehand.
    const auto event = isRewind ? completed(firstReply) : delta(fmt::format(" w{}", round));
    for (std::size_t turn = 0; turn < loads.size(); ++turn) {
      const auto index = (round + turn) % loads.size();
      const auto times = loads[index]->step(event);
      if (!isCounted) continue;
      wall[index].add(times.wallMs * 1e3);
      cpu[index].add(times.cpuMs * 1e3);
    }
    ++round;
  }
  for (auto& load : loads) {
    if (!load->hasEveryFrame()) std::abort();
  }

  // p50 and p95 of the wall and CPU times of each load, in milliseconds.
  std::vector<std::array<double, 4>> figures;
  for (std::size_t index = 0; index < loads.size(); ++index) {
    figures.push_back({wall[index].medianMicros() / 1e3, wall[index].percentileMicros(0.95) / 1e3,
                       cpu[index].medianMicros() / 1e3, cpu[index].percentileMicros(0.95) / 1e3});
  }
  const std::array<std::string, 4> names = {"p50_ms", "p95_ms", "cpu_p50_ms", "cpu_p95_ms"};
  const std::array<std::string, 4> ratioNames = {"ratio_p50", "ratio_p95", "cpu_ratio_p50",
                                                 "cpu_ratio_p95"};
  for (std::size_t figure = 0; figure < names.size(); ++figure) {
    for (std::size_t index = 0; index < loads.size(); ++index) {
      state.counters[fmt::format("{}_{}", names[figure], loads[index]->loadedRows())] =
          figures[index][figure];
    }
    state.counters[ratioNames[figure]] = figures.back()[figure] / figures.front()[figure];
  }
}
BENCHMARK(BM_StreamingStep)
    ->ArgNames({"bytes", "layout"})
    ->ArgsProduct({{1'000, 8'000, 50'000}, {0, 1}})
    ->Iterations(kStepsPerReply * kReplies)
    ->Unit(benchmark::kMillisecond);

}  // namespace chat_rows_bench
