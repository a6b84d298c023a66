// Cost on the GUI thread of the artifact side sheet with a tool's whole output, for the shapes
// of output that once held the window: opening it (the text set and its first screen painted),
// one step of scrolling while it is open (half the way down, or back to the top, and the screen
// painted), and one line's step. Shapes (argument 0): 900 KB of ordinary 80-column lines, one
// 4 MiB line, 4 MiB of two-byte lines (what a running `yes` keeps), 20 MiB of lines ended by a
// lone carriage return (a progress bar), a 2 MiB diff, a 4 MiB run of one grapheme cluster (a
// letter under conjoining jamo), a 2 MiB diff of lines of 9,000 bytes, and lines of 9,000 bytes
// of emoji family sequences (200 KB and 2 MiB), of single emoji (2 MiB), and of short runs of
// both directions with numbers and brackets (2 MiB). Beside them, 900 KB set whole into a plain
// text view, as the sheet once did.
// Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <string>

#include "app/windows/artifact_side_sheet.hpp"

namespace artifact_side_sheet_bench {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr std::size_t kMiB = 1024 * 1024;

enum class Shape : std::int64_t {
  columns,
  oneLine,
  twoByteLines,
  returnLines,
  diff,
  cluster,
  longLineDiff,
  familyLinesSmall,
  familyLines,
  emojiLines,
  bothDirectionLines
};

// Lines of 9,000 bytes of `piece` repeated, to about `bytes`.
std::string longLinesOf(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    std::string line;
    while (line.size() < 9'000) line += piece;
    text += line + "\n";
  }
  return text;
}

std::string columns(std::size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    auto row = "[" + std::to_string(line) + "] compiling module";
    row.resize(79, '.');
    text += row + "\n";
  }
  return text;
}

std::string output(Shape shape) {
  std::string text;
  switch (shape) {
    case Shape::columns:
      return columns(900'000);
    case Shape::oneLine:
      for (int word = 0; text.size() < 4 * kMiB; ++word) text += "var" + std::to_string(word) + "=1;";
      return text;
    case Shape::twoByteLines:
      for (std::size_t line = 0; line < 2 * kMiB; ++line) text += "y\n";
      return text;
    case Shape::returnLines:
      for (int step = 0; text.size() < 20 * kMiB; ++step) {
        text += "downloading " + std::to_string(step % 100) + "% [=====>    ]\r";
      }
      return text;
    case Shape::diff:
      for (int line = 0; text.size() < 2 * kMiB; ++line) {
        const auto row = std::to_string(line) + " return value;";
        text += line % 3 == 0 ? "-" + row + "\n" : line % 3 == 1 ? "+" + row + "\n" : " " + row + "\n";
      }
      return text;
    case Shape::cluster:
      text = "\u1100";
      while (text.size() < 4 * kMiB) text += "\u1161";
      return text;
    case Shape::longLineDiff:
      for (int line = 0; text.size() < 2 * kMiB; ++line) {
        auto row = std::string(line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ") +
                   std::to_string(line) + " value;";
        while (row.size() < 9'000) row += " value = compute(row);";
        text += row + "\n";
      }
      return text;
    case Shape::familyLinesSmall:
      return longLinesOf("\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 200'000);
    case Shape::familyLines:
      return longLinesOf("\U0001F468\u200D\U0001F469\u200D\U0001F467 ", 2 * kMiB);
    case Shape::emojiLines:
      return longLinesOf("\U0001F600 ", 2 * kMiB);
    case Shape::bothDirectionLines:
      return longLinesOf("ab \u05D0\u05D1 12 (x) ", 2 * kMiB);
  }
  return text;
}

chat::ChatArtifactStyle styleOf(Shape shape) {
  return shape == Shape::diff || shape == Shape::longLineDiff ? chat::ChatArtifactStyle::diff
                                                              : chat::ChatArtifactStyle::text;
}

// The sheet at the size the benchmarks measure, shown.
struct ShownSheet {
  ShownSheet() {
    sheet.resize(440, 800);
    sheet.show();
  }

  // Gives the sheet `shape`'s `content` as the artifact `id` and lets it lay out and paint.
  void open(Shape shape, const std::string& content, const std::string& id) {
    sheet.setArtifact({id, "Bash", std::nullopt, content, styleOf(shape)});
    QApplication::processEvents();
    benchmark::DoNotOptimize(sheet.grab());
  }

  // Opens `shape`'s output once; returns the text view's scroll bar.
  QScrollBar* openOnce(Shape shape) {
    open(shape, output(shape), "tool");
    return sheet.textView()->verticalScrollBar();
  }

  app::ArtifactSideSheet sheet;
};

// Each benchmark runs over every shape, in milliseconds of the process's time.
void overEveryShape(benchmark::internal::Benchmark* bench) {
  bench->ArgName("shape")
      ->DenseRange(0, static_cast<std::int64_t>(Shape::bothDirectionLines))
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

void openOutput(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto content = output(shape);
  ShownSheet shown;
  int opened = 0;
  for (auto _ : state) {
    // Another id each time, so that the sheet takes the text anew.
    shown.open(shape, content, "tool-" + std::to_string(opened++));
  }
}
BENCHMARK(openOutput)->Apply(overEveryShape);

void scrollOpenOutput(benchmark::State& state) {
  ShownSheet shown;
  auto* bar = shown.openOnce(static_cast<Shape>(state.range(0)));
  int step = 0;
  for (auto _ : state) {
    bar->setValue(++step % 2 == 1 ? bar->maximum() / 2 : 0);
    benchmark::DoNotOptimize(shown.sheet.grab());
  }
}
BENCHMARK(scrollOpenOutput)->Apply(overEveryShape);

// One line's step, down and back up, from the middle of the output, and the screen painted.
void stepOpenOutput(benchmark::State& state) {
  ShownSheet shown;
  auto* bar = shown.openOnce(static_cast<Shape>(state.range(0)));
  bar->setValue(bar->maximum() / 2);
  benchmark::DoNotOptimize(shown.sheet.grab());
  int step = 0;
  for (auto _ : state) {
    bar->triggerAction(++step % 2 == 1 ? QScrollBar::SliderSingleStepAdd
                                       : QScrollBar::SliderSingleStepSub);
    benchmark::DoNotOptimize(shown.sheet.grab());
  }
}
BENCHMARK(stepOpenOutput)->Apply(overEveryShape);

void setWholeOutput(benchmark::State& state) {
  const auto content = columns(900'000);
  QPlainTextEdit view;
  view.setReadOnly(true);
  view.setLineWrapMode(QPlainTextEdit::NoWrap);
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  view.setFont(font);
  view.resize(440, 740);
  view.show();
  for (auto _ : state) {
    view.setPlainText(QString::fromStdString(content));
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.grab());
  }
}
BENCHMARK(setWholeOutput)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

}  // namespace artifact_side_sheet_bench
