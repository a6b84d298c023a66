// How long a quit or a session switch waits for a transcript whose one huge reply is being laid
// out: the render engine is destroyed (as the app's quit and a switch away destroy it) the given
// milliseconds after the reply's row has started its layout, and the destruction is timed until
// it returns. Beside it,
// the time the same row takes to lay out whole, which is what the wait was before a layout
// could be stopped. Replies of the given bytes, in one paragraph of joined jamo (the engine's
// slowest shaping per byte), one paragraph of words, or one-letter lines; over 1 MiB a reply is
// not parsed as markdown. Runs offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"

namespace row_layout_stop_bench {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr double kWidth = 800;
// A row longer than this is the reply; the prompt's row is short.
constexpr std::size_t kHugeRowBytes = 4096;

enum class Shape { jamo, words, lines };

std::string reply(Shape shape, std::size_t bytes) {
  const std::string piece = shape == Shape::jamo    ? "\u1100"
                            : shape == Shape::words ? "word "
                                                    : "a\n";
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

std::vector<agent::AgentEventEntry> page(const std::string& text) {
  const auto entryOf = [](const char* id, agent::AgentEvent event) {
    agent::AgentEventEntry entry;
    entry.id = agent::AgentEventID(id);
    entry.timestamp = 1'800'000'000'000;
    entry.event = std::move(event);
    return entry;
  };
  const agent::TurnID turn("t");
  return {entryOf("p", agent::AgentEvent::prompted(
                           {turn, std::nullopt, {agent::AgentContent::text("Say a lot.")}})),
          entryOf("r", agent::AgentEvent::contentCompleted({turn, agent::ContentBlockID("B"),
                                                            agent::LLMCallID("L"),
                                                            agent::AgentContent::text(text)}))};
}

// The transcript's own measurer, which tells when the huge row starts and what it gave.
class WatchedMeasurer final : public chat::RowMeasurer {
 public:
  struct Log {
    std::promise<void> hugeRowStarted;
    double hugeRowHeight = -1;  // written on the worker before the engine's destruction returns
  };

  explicit WatchedMeasurer(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  chat::RowMeasure measure(const chat::RowPlan& plan, double width) override {
    const auto* text = plan.getIf<chat::RowPlan::Text>();
    if (!text || text->text.view().size() <= kHugeRowBytes || log_->hugeRowHeight >= 0) {
      return inner_.measure(plan, width);
    }
    log_->hugeRowStarted.set_value();
    auto measured = inner_.measure(plan, width);
    log_->hugeRowHeight = measured.height;
    return measured;
  }
  void stopOn(std::stop_token stop) override { inner_.stopOn(std::move(stop)); }

 private:
  std::shared_ptr<Log> log_;
  chat::ChatRowMeasurer inner_;
};

std::unique_ptr<chat::ChatRenderEngine> engineFor(std::shared_ptr<WatchedMeasurer::Log> log) {
  return std::make_unique<chat::ChatRenderEngine>(
      kWidth, 8, [](chat::ChatFrame) {}, std::make_unique<WatchedMeasurer>(std::move(log)),
      chat::ChatTimelineReducer(), chat::ChatCalendar::local());
}

void BM_StopDuringHugeRow(benchmark::State& state, Shape shape) {
  const auto text = reply(shape, static_cast<std::size_t>(state.range(0)));
  const std::chrono::milliseconds delay(state.range(1));
  double worst = 0;
  int stopped = 0;
  for (auto _ : state) {
    auto log = std::make_shared<WatchedMeasurer::Log>();
    auto engine = engineFor(log);
    engine->replaceAll(page(text), false, std::nullopt);
    log->hugeRowStarted.get_future().wait();
    std::this_thread::sleep_for(delay);
    const auto start = std::chrono::steady_clock::now();
    engine.reset();
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds * 1e3);
    // A row that still came out whole was waited out, not stopped.
    if (log->hugeRowHeight == 0) ++stopped;
  }
  state.counters["worst_ms"] = worst;
  state.counters["stopped"] = stopped;
}

void BM_WholeHugeRow(benchmark::State& state, Shape shape) {
  const auto text = reply(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto log = std::make_shared<WatchedMeasurer::Log>();
    auto engine = engineFor(log);
    engine->replaceAll(page(text), false, std::nullopt);
    engine->flush().get();
    if (log->hugeRowHeight <= 0) std::abort();
  }
}

const std::vector<std::int64_t> kBytes = {1 << 20, 4 << 20};
// At once, and well into the row's layout (all of it for the shorter rows).
const std::vector<std::int64_t> kDelaysMs = {0, 300};

BENCHMARK_CAPTURE(BM_StopDuringHugeRow, jamo, Shape::jamo)
    ->ArgNames({"bytes", "delay_ms"})
    ->ArgsProduct({kBytes, kDelaysMs})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StopDuringHugeRow, words, Shape::words)
    ->ArgNames({"bytes", "delay_ms"})
    ->ArgsProduct({kBytes, kDelaysMs})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StopDuringHugeRow, lines, Shape::lines)
    ->ArgNames({"bytes", "delay_ms"})
    ->ArgsProduct({kBytes, kDelaysMs})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeHugeRow, jamo, Shape::jamo)
    ->ArgName("bytes")
    ->ArgsProduct({kBytes})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeHugeRow, words, Shape::words)
    ->ArgName("bytes")
    ->ArgsProduct({kBytes})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeHugeRow, lines, Shape::lines)
    ->ArgName("bytes")
    ->ArgsProduct({kBytes})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace row_layout_stop_bench
