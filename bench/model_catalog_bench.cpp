// What the model catalogue costs the main thread. BM_CatalogReload is a forced reload of a
// cache of N entries over five route sources (read, decode, route aggregation, sort), the work
// behind every refresh and every changed cache file; the goal is under 20 ms at 2,000 entries.
// BM_PickerKeystroke is one keystroke of the model picker over N models: the search match and
// the split into sections; the goal is under 5 ms at 2,000 models.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/models/model_catalog_filter.hpp"
#include "app_runtime/models/model_picker_presentation.hpp"
#include "app_runtime/models/route_priority.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace model_catalog_bench {

namespace fs = std::filesystem;
using namespace brivel::runtime;

constexpr const char* kSources[] = {"brivel", "anthropic", "openai", "openrouter", "openai-codex"};
constexpr const char* kVendors[] = {"openai", "anthropic", "google", "xai", "acme", "beta"};

// The record depends on `index` alone, so a model listed under two sources has the same content in
// both. The id and name go in unescaped, which works because they hold nothing that JSON must
// escape.
std::string benchEntry(std::size_t index) {
  const std::string id = "vendor/model-" + std::to_string(index);
  const std::string provider = kVendors[index % std::size(kVendors)];
  return R"({"id":")" + id + R"(","provider":")" + provider + R"(","name":"Model )" +
         std::to_string(index) +
         R"(","type":"language","context_window":200000,"max_output_tokens":64000,)"
         R"("reasoning":["low","medium","high"],"input":["text","image"],"released":)" +
         std::to_string(20250000 + index % 1000) +
         R"(,"cli_routes":["openai-codex"],"pricing":{"input":"0.000003","output":"0.000015"}})";
}

// `entries` records spread over the five sources, every model listed under two of them.
std::string benchCache(std::size_t entries) {
  std::vector<std::string> perSource(std::size(kSources));
  for (std::size_t index = 0; index < entries; ++index) {
    // Entries 0 and 1 both describe model 0, placed under sources 0 and 1; entries 8 and 9
    // describe model 4, under sources 4 and 0. An even `entries` therefore gives half as many
    // models, each listed twice.
    const auto model = index / 2;
    auto& source = perSource[(model + index % 2) % std::size(kSources)];
    if (!source.empty()) source += ",";
    source += benchEntry(model);
  }
  std::string text = R"({"sources":{)";
  for (std::size_t index = 0; index < std::size(kSources); ++index) {
    if (index > 0) text += ",";
    text += std::string("\"") + kSources[index] + R"(":{"fetched_at":"1","models":[)" +
            perSource[index] + "]}";
  }
  return text + "}}";
}

// Shared by both benchmarks. BM_CatalogReload expects each model in the cache to come out of the
// reload, so closing a route here can make its check fail.
ModelRouteAvailability everyRouteOpen() {
  return {true,
          {APIKeyProvider::anthropic, APIKeyProvider::openai, APIKeyProvider::openrouter},
          {},
          {CLIIntegrationProvider::codex}};
}

// Owns a fresh temporary directory and removes it with its contents on destruction. Copying is
// disabled because two owners would delete the same path.
class BenchDirectory {
 public:
  BenchDirectory() {
    // mkdtemp replaces the trailing X characters in place, so it needs a writable string, and the
    // pattern holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "brivel-catalog-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~BenchDirectory() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_CatalogReload(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const BenchDirectory directory;
  // The temporary stream closes at the end of this statement, so the cache is fully written before
  // the catalog reads it.
  std::ofstream(directory.path() / "models_cache.json") << benchCache(entries);
  ModelCatalogSettings settings;
  settings.globalDir = directory.path();
  // The executor drops every task it is handed, so nothing posted to it runs and the benchmark
  // sees only what `reload` has done by the time it returns. The catalog is declared after the
  // directory and so is destroyed before it.
  const auto catalog = ModelCatalog::create(
      [] { return everyRouteOpen(); }, std::make_shared<Preferences>(directory.path() / "prefs.json"),
      std::make_shared<brivel::platform::CurlHttpClient>(), MainExecutor([](MainExecutor::Task) {}),
      settings);
  catalog->reload(true);
  // The two listings of a model must merge into one: 2,000 entries have to give 1,000 models, with
  // no error recorded.
  if (catalog->models().value().size() != entries / 2 || catalog->lastError().value()) {
    state.SkipWithError("the cache did not load");
    return;
  }
  for (auto _ : state) {
    catalog->reload(true);
    benchmark::DoNotOptimize(catalog->models().value().data());
  }
}
BENCHMARK(BM_CatalogReload)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_PickerKeystroke(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ModelsCacheFile file;
  // Unlike in benchCache, each index is a model of its own under a single source, so the argument
  // counts models and not listings.
  for (std::size_t index = 0; index < count; ++index) {
    auto entry = brivel::platform::decode<ModelsCacheEntry>(brivel::platform::parseJson(benchEntry(index)));
    file.sources["brivel"].models.push_back(entry);
  }
  // Filtering happens once here, which leaves only the search and the sectioning in the timed
  // loop.
  const auto models =
      ModelCatalogFilter::filteredModels(file, everyRouteOpen(), RoutePriority::parse({}));
  // These ids exist in the generated list as long as `count` is above 70, so the favorites and the
  // selection refer to real models.
  const std::vector<std::string> favorites{"vendor/model-7", "vendor/model-70"};
  const ModelSelection selected{"vendor/model-3", "brivel"};
  // An empty result would make the timing meaningless, so the query is tried once first. The loop
  // then repeats the same full search each time.
  if (ModelPickerPresentation::sections(models, "model 1 high", favorites, selected).empty()) {
    state.SkipWithError("the search found nothing");
    return;
  }
  for (auto _ : state) {
    auto sections = ModelPickerPresentation::sections(models, "model 1 high", favorites, selected);
    benchmark::DoNotOptimize(sections.data());
  }
}
BENCHMARK(BM_PickerKeystroke)->Arg(2'000)->Unit(benchmark::kMillisecond);

}  // namespace model_catalog_bench
