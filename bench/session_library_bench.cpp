#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/config/paths.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using brivel::agent::FileSessionLibrary;

// Session directories written directly (manifest only, as most sessions have no metadata yet),
// spread evenly over the workspaces.
fs::path makeLibrary(int64_t sessions, int64_t workspaces) {
  const auto root = fs::temp_directory_path() / ("brivel-library-bench-" + brivel::platform::newUuidV4());
  for (int64_t index = 0; index < sessions; ++index) {
    brivel::agent::SessionHeader header;
    header.id = brivel::platform::newUuidV4();
    header.timestamp = 1'741'943'702'000 + index * 1000;
    header.cwd = "/Users/user/project" + std::to_string(index % workspaces);
    const auto directory = brivel::agent::Paths::sessionDir(header.cwd, root) /
                           FileSessionLibrary::sessionRootName(header.timestamp, header.id);
    fs::create_directories(directory / "agent-history");
    std::ofstream(directory / "manifest.json")
        << brivel::agent::encodeSessionDocument(brivel::platform::encode(header));
  }
  return root;
}

void listAllWorkspaces(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto root = makeLibrary(sessions, state.range(1));
  FileSessionLibrary library(root);
  const auto check = library.list({});
  if (static_cast<int64_t>(check.sessions.size()) != sessions || !check.diagnostics.empty()) {
    throw std::runtime_error("the listing does not give every session");
  }
  for (auto _ : state) benchmark::DoNotOptimize(library.list({}));
  fs::remove_all(root);
}

}  // namespace

BENCHMARK(listAllWorkspaces)->Args({2'000, 50})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
