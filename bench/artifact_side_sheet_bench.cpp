// Cost on the GUI thread of opening a tool's whole output in the artifact side sheet and
// painting its first screen: N bytes of ordinary 80-column lines, or one run of N bytes of
// conjoining jamo after one letter (argument 1); beside it, the same output set whole into a
// plain text view, as the sheet did. Runs offscreen; the size is the second argument.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPixmap>
#include <QPlainTextEdit>
#include <string>

#include "app/windows/artifact_side_sheet.hpp"

namespace artifact_side_sheet_bench {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

std::string output(bool isJamoRun, std::size_t bytes) {
  std::string text;
  if (isJamoRun) {
    text = "\u1100";
    while (text.size() < bytes) text += "\u1161";
    return text;
  }
  for (int line = 0; text.size() < bytes; ++line) {
    auto row = "[" + std::to_string(line) + "] compiling module";
    row.resize(79, '.');
    text += row + "\n";
  }
  return text;
}

void openOutput(benchmark::State& state) {
  const auto content = output(state.range(0) == 1, static_cast<std::size_t>(state.range(1)));
  app::ArtifactSideSheet sheet;
  sheet.resize(440, 800);
  sheet.show();
  int opened = 0;
  for (auto _ : state) {
    // Another id each time, so that the sheet takes the text anew.
    sheet.setArtifact({"tool-" + std::to_string(opened++), "Bash", std::nullopt, content,
                       chat::ChatArtifactStyle::text});
    QApplication::processEvents();
    benchmark::DoNotOptimize(sheet.grab());
  }
}
BENCHMARK(openOutput)
    ->Args({0, 900'000})
    ->Args({1, 900'000})
    ->Args({1, 4'200'000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void setWholeOutput(benchmark::State& state) {
  const auto content = output(state.range(0) == 1, static_cast<std::size_t>(state.range(1)));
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
BENCHMARK(setWholeOutput)
    ->Args({0, 900'000})
    ->Args({1, 900'000})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace artifact_side_sheet_bench
