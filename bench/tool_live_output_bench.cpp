// Cost of one live-output update of a running tool, through the render engine, when the tool
// has already streamed S bytes (1 MB, 19 MB and 60 MB, as a `find /` or a verbose build does):
// the step folds the fragment into the timeline, plans the streaming message again, measures
// the card (expanded or collapsed) and hands a frame to the sink. Every step waits for its
// frame, so each is timed alone, in wall time on the caller's side.
//
// The output is streamed up to S bytes in 64 KB fragments before the timing; the timed steps
// append lines of about 60 bytes, 100 of them. Reported: p50 and p95 per step in
// milliseconds, the 100 steps' total, and the bytes the card's output keeps at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "agent/io/events/agent_event.hpp"
#include "chat/cards/tool_content.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_snapshot.hpp"
#include "chat/rows/chat_view_update.hpp"
#include "iteration_times.hpp"

namespace tool_live_output_bench {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr double kWidth = 800;
constexpr std::size_t kFillFragment = 64 * 1024;
constexpr int kTimedSteps = 100;
const agent::ToolCallID kCall("find-call");

std::string outputLines(std::size_t bytes, std::size_t& number) {
  std::string text;
  while (text.size() < bytes) {
    text += "/usr/share/doc/package-" + std::to_string(number++) + "/changelog.Debian.gz\n";
  }
  return text;
}

agent::AgentEvent fragment(std::string text) {
  return agent::AgentEvent::toolCallExecutionUpdated(
      {kCall, agent::ToolCallUpdate::textDelta(std::move(text))});
}

void BM_LiveOutputUpdate(benchmark::State& state) {
  const auto streamed = static_cast<std::size_t>(state.range(0)) * 1'000'000;
  const bool isExpanded = state.range(1) != 0;
  // The card as the latest frame shows it; written on the engine's thread, read after a flush.
  chat::ChatRowSnapshotPtr card;
  chat::ChatRenderEngine engine(kWidth, 6, [&card](chat::ChatFrame frame) {
    for (const auto& update : frame.updates) {
      if (update.table) {
        for (const auto& row : update.table->rows().toVector()) {
          if (row->content.getIf<chat::ToolContent>()) card = row;
        }
      }
      for (const auto& row : update.rows) {
        if (row.newSnapshot && row.newSnapshot->content.getIf<chat::ToolContent>()) {
          card = row.newSnapshot;
        }
      }
    }
  });
  engine.setViewportHeight(700);
  engine.applyDelta(agent::AgentEvent::toolCallStarted(
                        {agent::TurnID("turn"), kCall, agent::LLMCallID("call"), "bash"}),
                    chat::ChatScrollState::bottom(false));
  if (isExpanded) engine.toggleToolExpansion(chat::ChatActivityID(kCall.rawValue));
  std::size_t number = 0;
  for (std::size_t sent = 0; sent < streamed; sent += kFillFragment) {
    engine.applyDelta(fragment(outputLines(kFillFragment, number)), std::nullopt);
    engine.flush().wait();
  }

  IterationTimes steps;
  double totalMicros = 0;
  for (auto _ : state) {
    for (int step = 0; step < kTimedSteps; ++step) {
      auto event = fragment(outputLines(1, number));
      const auto start = std::chrono::steady_clock::now();
      engine.applyDelta(std::move(event), chat::ChatScrollState::bottom(false));
      engine.flush().wait();
      const auto micros =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      steps.add(micros);
      totalMicros += micros;
    }
  }
  // The card must be the running tool's, expanded or not as asked, its output bounded.
  const auto* content = card ? card->content.getIf<chat::ToolContent>() : nullptr;
  if (content == nullptr || content->isExpanded != isExpanded) std::abort();
  if (isExpanded && !content->artifact) std::abort();
  state.counters["p50_ms"] = steps.medianMicros() / 1e3;
  state.counters["p95_ms"] = steps.percentileMicros(0.95) / 1e3;
  state.counters["steps_total_ms"] = totalMicros / 1e3;
  if (content->artifact) {
    state.counters["kept_mb"] = static_cast<double>(content->artifact->content.size()) / 1e6;
  }
}
BENCHMARK(BM_LiveOutputUpdate)
    ->ArgNames({"streamed_mb", "expanded"})
    ->ArgsProduct({{1, 19, 60}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace tool_live_output_bench
