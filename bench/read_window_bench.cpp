// How long the read tool takes for a window of a 1 GiB text file: a window near the start must
// come back within 50 ms, however large the file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/env/posix_execution_env.hpp"
#include "agent/tools/read_tool.hpp"

namespace read_window_bench {

using brivel::agent::JSONValue;

constexpr int64_t kMebibyte = 1'048'576;
constexpr int64_t kFileMebibytes = 1024;
constexpr int64_t kLineBytes = 100;

// A directory holding one 1 GiB file of 100-byte numbered lines, removed with it.
class LargeTextFile {
 public:
  LargeTextFile() : directory_(makeDirectory()) {
    // One MiB of whole lines, written over and over: fast to make, realistic to scan.
    std::string block;
    for (int64_t line = 0; block.size() + kLineBytes <= kMebibyte; ++line) {
      auto text = "line " + std::to_string(line);
      text.resize(kLineBytes - 1, '.');
      block += text + '\n';
    }
    std::ofstream file(path(), std::ios::binary);
    for (int64_t written = 0; written < kFileMebibytes * kMebibyte;
         written += static_cast<int64_t>(block.size())) {
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~LargeTextFile() {
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
  }
  LargeTextFile(const LargeTextFile&) = delete;
  LargeTextFile& operator=(const LargeTextFile&) = delete;

  [[nodiscard]] std::string path() const { return directory_ + "/large.txt"; }
  [[nodiscard]] const std::string& directory() const { return directory_; }

 private:
  static std::string makeDirectory() {
    std::string pattern = std::filesystem::temp_directory_path() / "brivel-read-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  std::string directory_;
};

// Reads `limit` lines from line `offset` (state's two arguments) of the 1 GiB file.
void windowOfLargeFile(benchmark::State& state) {
  const LargeTextFile file;
  auto env = std::make_shared<brivel::agent::PosixExecutionEnv>(
      file.directory(), brivel::agent::PosixExecutionEnvSettings{file.directory() + "/private"});
  const brivel::agent::ReadTool tool;
  const auto args =
      JSONValue::object({{"path", file.path()}, {"offset", state.range(0)}, {"limit", state.range(1)}});
  const auto first = tool.execute("bench", args, env, {}, nullptr);
  const auto* details = first.details.getIf<JSONValue::Object>();
  if (details == nullptr || details->at("startLine") != JSONValue(state.range(0))) {
    state.SkipWithError("the window was not read");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(tool.execute("bench", args, env, {}, nullptr));
  }
}
BENCHMARK(windowOfLargeFile)
    ->Args({1, 2000})
    ->Args({100'000, 100})
    ->Args({5'000'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace read_window_bench
