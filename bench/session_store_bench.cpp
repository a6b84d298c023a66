// Reloading the session store over a file library of 5,000 sessions in 50 workspaces: the
// listing and the rows are made on the store's worker, the main thread takes the sorted rows.
// Measured from reload() until its completion has run on the main thread.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "stored_session_library.hpp"
#include "session_bench_support.hpp"

namespace session_store_bench {

namespace fs = std::filesystem;
using brivel::agent::FileSessionLibrary;

void BM_SessionStoreReload(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto workspaces = state.range(1);
  const auto root = brivel::bench::makeStoredSessionLibrary(sessions, workspaces);
  brivel::bench::BenchMainQueue main;
  const auto bindings = brivel::agent::RuntimeBindings(
      std::make_shared<brivel::agent::StreamRegistry>(),
      [] { return brivel::agent::PosixToolset().makeTools(); },
      std::make_shared<brivel::agent::PosixExecutionEnv>(root.string()),
      std::make_shared<brivel::bench::NoKeys>(), std::make_shared<FileSessionLibrary>(root),
      root / "agent", std::string());
  const auto store = brivel::runtime::SessionStore::create(bindings, main.executor());
  const auto reloadOnce = [&] {
    bool isDone = false;
    store->reload([&] { isDone = true; });
    main.runUntil([&] { return isDone; });
  };
  reloadOnce();
  if (static_cast<int64_t>(store->sessions().value().size()) != sessions ||
      static_cast<int64_t>(store->workspaces().value().size()) != workspaces) {
    throw std::runtime_error("the reload does not give every session and workspace");
  }
  for (auto _ : state) reloadOnce();
  fs::remove_all(root);
}

BENCHMARK(BM_SessionStoreReload)->Args({5'000, 50})->Unit(benchmark::kMillisecond);

}  // namespace session_store_bench
