// Cost of the transcript list over 50,000 rows, offscreen: one scroll step (clip moved, row
// views placed and the pending paint run), one frame of scrolling painted, at 1,000 and at
// 50,000 rows (the two should cost about the same), and one applied change set (a row appended
// at the end, the streaming row growing at 1,000 and 50,000 rows, 200 earlier rows put in
// front). Rows are a mix of laid-out text, dividers and spacers; the text is measured once and
// shared, as the render engine shares it. Reports the median per step in microseconds beside
// Google Benchmark's mean, and the 95th percentile where a frame's budget is at stake.
#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "chat/rows/chat_row.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/view/chat_list_view.hpp"
#include "iteration_times.hpp"

namespace chat_list_view_bench {

using namespace brivel::chat;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr int kRows = 50'000;
constexpr double kSpacing = 6;
constexpr int kWidth = 800;
constexpr int kHeight = 900;

class Rows {
 public:
  explicit Rows(double width) {
    ChatRowMeasurer measurer;
    const std::vector<std::string> texts = {
        "A short answer.",
        "A longer answer that wraps over a few lines of the column, with `inline code`, a "
        "**bold** word and a [link](https://example.com) to show the usual mix of a reply.",
        "1. First step\n2. Second step\n\n```\nlet value = compute();\n```",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const RowPlan plan = RowPlan::Text{MessageID("m" + std::to_string(i)),
                                         ChatContentID("c"),
                                         i == 0 ? ChatRole::user : ChatRole::assistant,
                                         texts[i],
                                         0,
                                         false};
      auto measured = measurer.measure(plan, width);
      measures_.push_back(std::move(measured));
    }
    auto divider = measurer.measure(RowPlan::DayDivider{0}, width);
    measures_.push_back(std::move(divider));
  }

  [[nodiscard]] ChatRowSnapshotPtr make(const std::string& id, std::size_t kind) const {
    const auto& measure = measures_[kind % measures_.size()];
    return std::make_shared<const ChatRowSnapshot>(
        ChatRowSnapshot{ChatRowID(id), measure.content, measure.height, measure.flags});
  }
  [[nodiscard]] std::vector<ChatRowSnapshotPtr> many(const std::string& prefix, int count) const {
    std::vector<ChatRowSnapshotPtr> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      rows.push_back(make(prefix + std::to_string(i), static_cast<std::size_t>(i)));
    return rows;
  }

 private:
  std::vector<RowMeasure> measures_;
};

ChatViewUpdate tableUpdate(ChatTableUpdate table, ChatScrollState state) {
  ChatViewUpdate update;
  update.table = std::move(table);
  update.viewport = ChatViewportUpdate{std::move(state)};
  update.spacing = kSpacing;
  return update;
}

struct Fixture {
  explicit Fixture(int rowCount = kRows) : rows(kWidth - 20), view(kSpacing) {
    view.resize(kWidth, kHeight);
    view.show();
    loaded = rows.many("r", rowCount);
    view.apply(tableUpdate(ChatTableUpdate{ChatTableUpdate::Full{loaded}},
                           ChatScrollState::bottom(false)));
  }

  Rows rows;
  ChatListView view;
  std::vector<ChatRowSnapshotPtr> loaded;
};

// Scrolls down 40 points a step, back to the top past the end; `finish` runs the step's
// paint and is timed with the move.
template <class Finish>
IterationTimes scrollSteps(benchmark::State& state, Fixture& fixture, Finish&& finish) {
  IterationTimes times;
  double clip = 0;
  const double step = 40;
  for (auto _ : state) {
    clip += step;
    if (clip > fixture.view.contentHeight()) clip = 0;
    times.time([&] {
      fixture.view.scrollClip(clip);
      finish();
    });
  }
  return times;
}

void BM_ScrollStep(benchmark::State& state) {
  Fixture fixture;
  auto times = scrollSteps(state, fixture, [] { QCoreApplication::processEvents(); });
  state.counters["median_us"] = times.medianMicros();
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// One frame of scrolling: the whole viewport painted into an image of its size, so that every
// step really draws its rows.
void BM_ScrollFramePaint(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  QImage target(fixture.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  auto times = scrollSteps(state, fixture, [&] { fixture.view.viewport()->render(&target); });
  state.counters["median_us"] = times.medianMicros();
  state.counters["p95_us"] = times.percentileMicros(0.95);
}
BENCHMARK(BM_ScrollFramePaint)->Arg(1'000)->Arg(kRows)->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

void BM_AppendWhileScrolledUp(benchmark::State& state) {
  Fixture fixture;
  fixture.view.scrollClip(20'000);
  IterationTimes times;
  int next = 0;
  for (auto _ : state) {
    fixture.loaded.push_back(fixture.rows.make("new" + std::to_string(next++), 1));
    const int inserted = static_cast<int>(fixture.loaded.size()) - 1;
    auto update =
        tableUpdate(ChatTableUpdate{ChatTableUpdate::Incremental{fixture.loaded, {}, {inserted}}},
                    ChatScrollState::saveVisible(ChatSavingSide::lower(), false));
    times.time([&] { fixture.view.apply(update); });
  }
  state.counters["median_us"] = times.medianMicros();
}
BENCHMARK(BM_AppendWhileScrolledUp)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_StreamingRowGrows(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  IterationTimes times;
  const auto last = static_cast<int>(fixture.loaded.size()) - 1;
  std::size_t kind = 0;
  for (auto _ : state) {
    auto next = fixture.rows.make(std::string(fixture.loaded.back()->id.raw()), ++kind);
    ChatViewUpdate update;
    update.spacing = kSpacing;
    update.rows.push_back({last, next->id, fixture.loaded.back(), next, true, {}});
    update.viewport = ChatViewportUpdate{ChatScrollState::bottom(false)};
    fixture.loaded.back() = next;
    times.time([&] { fixture.view.apply(update); });
  }
  state.counters["median_us"] = times.medianMicros();
  state.counters["p95_us"] = times.percentileMicros(0.95);
}
BENCHMARK(BM_StreamingRowGrows)->Arg(1'000)->Arg(kRows)->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

void BM_PrependEarlierPage(benchmark::State& state) {
  Fixture fixture;
  fixture.view.scrollClip(fixture.view.contentHeight());
  IterationTimes times;
  int page = 0;
  for (auto _ : state) {
    auto earlier = fixture.rows.many("p" + std::to_string(page++) + "-", 200);
    std::vector<int> inserted(200);
    for (int i = 0; i < 200; ++i) inserted[static_cast<std::size_t>(i)] = i;
    earlier.insert(earlier.end(), fixture.loaded.begin(), fixture.loaded.end());
    fixture.loaded = earlier;
    auto update =
        tableUpdate(ChatTableUpdate{ChatTableUpdate::Incremental{fixture.loaded, {}, inserted}},
                    ChatScrollState::saveVisible(ChatSavingSide::upper(), false));
    times.time([&] { fixture.view.apply(update); });
  }
  state.counters["median_us"] = times.medianMicros();
}
BENCHMARK(BM_PrependEarlierPage)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace chat_list_view_bench
