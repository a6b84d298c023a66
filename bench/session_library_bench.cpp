#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/session/file_session_library.hpp"
#include "stored_session_library.hpp"

namespace {

namespace fs = std::filesystem;
using brivel::agent::FileSessionLibrary;

void listAllWorkspaces(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto root = brivel::bench::makeStoredSessionLibrary(sessions, state.range(1));
  FileSessionLibrary library(root);
  const auto check = library.list({});
  if (static_cast<int64_t>(check.sessions.size()) != sessions || !check.diagnostics.empty()) {
    throw std::runtime_error("the listing does not give every session");
  }
  for (auto _ : state) benchmark::DoNotOptimize(library.list({}));
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(listAllWorkspaces)->Args({2'000, 50})->Args({5'000, 20})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
