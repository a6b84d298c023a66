#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace brivel::bench {

/// The main of a benchmark program that needs Qt: runs the registered benchmarks under an
/// `Application` (QGuiApplication or QApplication) on the offscreen platform, unless the
/// environment names another.
template <class Application>
int runOffscreenBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace brivel::bench
