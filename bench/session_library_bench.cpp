/*
 * Times FileSessionLibrary::list over a library generated on disk, with the listing cache in place
 * in one benchmark and deleted before every pass in the other. Each benchmark builds its own
 * library from its two arguments, sessions then workspaces, and removes the tree after the loop.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/session/file_session_library.hpp"
#include "stored_session_library.hpp"

namespace session_library_bench {

namespace fs = std::filesystem;
using brivel::agent::FileSessionLibrary;
using brivel::agent::SessionListingCache;

void listAllWorkspaces(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto root = brivel::bench::makeStoredSessionLibrary(sessions, state.range(1));
  FileSessionLibrary library(root);
  // Runs before the timed loop, so a short or faulty listing stops the benchmark, and the cache is
  // already written when timing starts.
  const auto check = library.list({});
  if (static_cast<int64_t>(check.sessions.size()) != sessions || !check.diagnostics.empty()) {
    throw std::runtime_error("the listing does not give every session");
  }
  for (auto _ : state) benchmark::DoNotOptimize(library.list({}));
  fs::remove_all(root);
}

// The first listing after the cache is gone (a first start, another version's cache): every
// session's documents are read, and the cache is written for the next one.
void listAllWorkspacesWithoutCache(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto root = brivel::bench::makeStoredSessionLibrary(sessions, state.range(1));
  FileSessionLibrary library(root);
  for (auto _ : state) {
    state.PauseTiming();
    // Removing a file that does not exist is no error, so the first pass needs no cache to be
    // there.
    fs::remove(root / SessionListingCache::kFileName);
    state.ResumeTiming();
    benchmark::DoNotOptimize(library.list({}));
  }
  fs::remove_all(root);
}

BENCHMARK(listAllWorkspaces)
    ->Args({2'000, 50})
    ->Args({5'000, 20})
    ->Args({5'000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(listAllWorkspacesWithoutCache)
    ->Args({5'000, 20})
    ->Args({5'000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace session_library_bench
