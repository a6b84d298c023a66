// Reopening a stored session that holds entries of megabytes: from creating the app's live
// Session over the stored one (its history folded on its reader thread) and the transcript host
// over it, until the newest answer is on screen and the host has been painted into an image.
//
// Each session is written as the app writes one, before the timing: the app's live session
// sends each prompt to a scripted Messages server on 127.0.0.1, and the engine stores every turn
// in the session's history and its event log, so that both hold each large entry. Each shape
// stores two turns whose large entry is 4.2 MB, each followed by a short answer, the newest of
// which the timing waits for; the large entry just above it is on screen too. No two lines of an
// entry are alike. Shapes (argument): 0 prompts of 60-byte lines, 1 prompts of one line, 2
// prompts of 10,000-byte lines, 3 prompts of 200-byte lines of emoji and right-to-left words, 4
// replies of 60-byte lines, 5 all of them in turns of their own (ten large entries). A tool's
// output is not among them: the engine keeps at most 50 KiB of it. Reported besides the whole:
// `started_ms`, until the live session has folded its history, which the app does before it
// makes the host; `rows_at_paint`, the rows the list held (laid out) when the newest answer was
// painted; and `gui_gap_ms`, the longest the GUI thread went without running its events
// meanwhile (the window would not have repainted for that long).
//
// The CPU column counts every thread of the process, since reading and layout run off the GUI
// thread.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/qt_main_executor.hpp"
#include "app_written_session.hpp"
#include "chat/session/chat_host_view.hpp"
#include "gui_thread_gaps.hpp"
#include "large_entry_text.hpp"
#include "transcript_host_support.hpp"

namespace large_entry_open_bench {

namespace bench = brivel::bench;

enum class Shape { shortLines, oneLine, longLines, emojiAndRTL, reply };
constexpr Shape kShapes[] = {Shape::shortLines, Shape::oneLine, Shape::longLines,
                             Shape::emojiAndRTL, Shape::reply};
// The argument of a session that holds every shape.
constexpr int64_t kAllShapes = 5;

std::string largeText(Shape shape) {
  const auto& latin = bench::latinLogWords();
  const std::vector<std::string_view> mixed{"שלום", "עולם", "👩‍👩‍👧", "مرحبا", "بالعالم",
                                            "🇫🇷", "hello", "123", "😀", "אבג"};
  switch (shape) {
    case Shape::oneLine:
      return bench::largeEntryText(latin, 0);
    case Shape::longLines:
      return bench::largeEntryText(latin, 10'000);
    case Shape::emojiAndRTL:
      return bench::largeEntryText(mixed, 200);
    default:
      return bench::largeEntryText(latin, 60);
  }
}

// One turn whose large entry has `shape`, answered by "Answer N: read it all.".
bench::WrittenTurn largeTurn(Shape shape, int64_t number) {
  auto answer = "Answer " + std::to_string(number) + ": read it all.";
  if (shape == Shape::reply) return {"Write out the whole log.", {largeText(shape), answer}};
  return {largeText(shape), {answer}};
}

std::vector<bench::WrittenTurn> sessionTurns(int64_t argument) {
  std::vector<Shape> shapes;
  if (argument == kAllShapes) {
    for (const auto shape : kShapes) shapes.insert(shapes.end(), {shape, shape});
  } else {
    const auto shape = kShapes[argument];
    shapes = {shape, shape};
  }
  std::vector<bench::WrittenTurn> turns;
  for (std::size_t index = 0; index < shapes.size(); ++index) {
    turns.push_back(largeTurn(shapes[index], static_cast<int64_t>(index)));
  }
  return turns;
}

void BM_OpenLargeEntriesToFirstPaint(benchmark::State& state) {
  const auto turns = sessionTurns(state.range(0));
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  const auto stored = bench::writeAppSession(turns, main);
  const auto newest = "Answer " + std::to_string(turns.size() - 1) + ":";
  QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
  double startedMs = 0;
  double rowsShown = 0;
  double longestGapMs = 0;
  bench::GuiThreadGaps gaps;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    gaps.start();
    auto session = bench::startSession(stored, main);
    startedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto host = std::make_unique<brivel::chat::ChatHostView>(
        brivel::chat::TranscriptSource::of(session), main);
    host->resize(frame.size());
    host->show();
    bench::runUntil([&] { return bench::showsRow(*host, newest, true); });
    QPainter painter(&frame);
    host->render(&painter);
    painter.end();
    state.PauseTiming();
    gaps.stop();
    longestGapMs = std::max(longestGapMs, gaps.longestMs());
    rowsShown = static_cast<double>(host->controller().listView().rows().size());
    host.reset();
    session.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["started_ms"] = startedMs;
  state.counters["rows_at_paint"] = rowsShown;
  state.counters["gui_gap_ms"] = longestGapMs;
  std::filesystem::remove_all(stored.scratch);
}

BENCHMARK(BM_OpenLargeEntriesToFirstPaint)
    ->DenseRange(0, kAllShapes)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace large_entry_open_bench
