// Every benchmark of the project in one program, which compiles the headers they share once:
// `brivel_bench --benchmark_filter=<regex>` runs some of them. They run under a QApplication on
// the offscreen platform (unless the environment names another), with the app's allocator
// settings, so that the views' figures and the memory figures are the app's.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/platform/allocator_tuning.hpp"

int main(int argc, char** argv) {
  brivel::app::tuneAllocator();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
