// Reloading the session store over a file library of 5,000 sessions in 50 workspaces: the
// listing and the rows are made on the store's worker, the main thread takes the sorted rows.
// Measured from reload() until its completion has run on the main thread.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "agent/ai/stream_registry.hpp"
#include "agent/config/paths.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"
#include "session_bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using brivel::agent::FileSessionLibrary;

// Session directories written directly (manifest only), spread evenly over the workspaces.
fs::path makeLibrary(int64_t sessions, int64_t workspaces) {
  const auto root =
      fs::temp_directory_path() / ("brivel-store-bench-" + brivel::platform::newUuidV4());
  for (int64_t index = 0; index < sessions; ++index) {
    brivel::agent::SessionHeader header;
    header.id = brivel::platform::newUuidV4();
    header.timestamp = 1'741'943'702'000 + index * 1000;
    header.cwd = "/home/user/project" + std::to_string(index % workspaces);
    const auto directory = brivel::agent::Paths::sessionDir(header.cwd, root) /
                           FileSessionLibrary::sessionRootName(header.timestamp, header.id);
    fs::create_directories(directory / "agent-history");
    std::ofstream(directory / "manifest.json")
        << brivel::agent::encodeSessionDocument(brivel::platform::encode(header));
  }
  return root;
}

void BM_SessionStoreReload(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto workspaces = state.range(1);
  const auto root = makeLibrary(sessions, workspaces);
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

}  // namespace

BENCHMARK(BM_SessionStoreReload)->Args({5'000, 50})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
