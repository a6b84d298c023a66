/*
 * Exercises the model catalogue against a real temporary folder, a local HTTP list server and a
 * queue the test pumps by hand. A catalogue gets its models from the cache file or, failing that,
 * from a seed, and keeps those with a route open under the current availability. A refresh fetches
 * the hosted list, files each entry under its open routes, writes the cache and publishes the
 * result, while errors land in lastError. A refresh finishes through the queue, so a test has to
 * run the queue before it looks at the outcome. The filter tests call the matching and sorting
 * rules directly, without files or server.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/config/settings.hpp"
#include "agent/config/settings_file.hpp"
#include "agent/harness/event_log_files.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/models/hosted_list_server.hpp"
#include "app_runtime/models/model_catalog_filter.hpp"
#include "app_runtime/models/route_priority.hpp"
#include "app_runtime/support/preferences.hpp"
#include "support/manual_main_queue.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

// The extra text goes in just before the closing brace, so it must start with a comma. It may
// repeat a key given earlier, such as type or reasoning, to put another value in its place.
std::string entryJson(const std::string& id, const std::string& provider,
                      const std::string& extra = "") {
  return R"({"id":")" + id + R"(","provider":")" + provider + R"(","name":")" + id +
         R"(","type":"language","context_window":1,"max_output_tokens":1,"reasoning":["high"],)"
         R"("input":["text"],"cli_routes":["openai-codex"])" + extra + "}";
}

// Each pair holds a source name and its entries as JSON text already joined by commas. An empty
// list gives {"sources":{}}, which serves as a seed without models but is refused as a cache file.
std::string cacheJson(const std::vector<std::pair<std::string, std::string>>& sources) {
  std::string text = R"({"sources":{)";
  for (std::size_t index = 0; index < sources.size(); ++index) {
    if (index > 0) text += ",";
    text += "\"" + sources[index].first + R"(":{"fetched_at":"1","models":[)" +
            sources[index].second + "]}";
  }
  return text + "}}";
}

// Binary mode keeps the bytes as they are, since tests compare whole files and their sizes. A file
// that can't be opened reads as an empty string.
std::string readWholeFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

// Makes the parent folder first, because the fixture only names globalDir_ and doesn't create it.
// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns.
void writeWholeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The catalogue is built from the preferences, queue and server, so catalog_ is declared after
// them and goes away before them.
class ModelCatalogTest : public ::testing::Test {
 protected:
  ModelCatalogTest() {
    std::string pattern = (fs::temp_directory_path() / "brivel-catalog-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // buffer, and pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    globalDir_ = root_ / "home" / ".brivel";
    preferences_ = std::make_shared<Preferences>(root_ / "preferences.json");
  }
  ~ModelCatalogTest() override {
    // Dropping the catalogue joins its worker, so no fetch is still running when the folder is
    // removed.
    catalog_.reset();
    std::error_code error;
    // The overload with an error code reports failure without throwing, which matters inside a
    // destructor.
    fs::remove_all(root_, error);
  }

  // Builds a new catalogue on the same folder, as a restart would. It replaces the one held in
  // catalog_, so a reference from an earlier call must not be used after the next call. It loads
  // nothing by itself: tests call reload() or refresh() next.
  ModelCatalog& catalog(std::string seed = cacheJson({}),
                        std::size_t maxCacheBytes = ModelCatalogSettings{}.maxCacheBytes) {
    ModelCatalogSettings settings;
    settings.globalDir = globalDir_;
    settings.hostedOrigin = server_.origin();
    settings.seed = std::move(seed);
    settings.maxCacheBytes = maxCacheBytes;
    // The callback reads availability_ at the moment it is called, so a test can change that field
    // and have a later reload see the change without building a new catalogue.
    catalog_ = ModelCatalog::create([this] { return availability_; }, preferences_,
                                    std::make_shared<platform::CurlHttpClient>(), queue_.executor(),
                                    settings);
    return *catalog_;
  }
  [[nodiscard]] fs::path cachePath() const { return globalDir_ / "models_cache.json"; }
  [[nodiscard]] fs::path settingsPath() const { return globalDir_ / "settings.json"; }

  // The completion callback writes to a local, so this must stay in the function until the
  // callback has run. A failed ASSERT here leaves only this helper; the calling test carries on.
  void refreshAndWait() {
    bool isDone = false;
    catalog_->refresh([&isDone] { isDone = true; });
    ASSERT_TRUE(queue_.runUntil([&isDone] { return isDone; }));
  }

  static std::vector<std::string> routeIds(const AvailableModel& model) {
    std::vector<std::string> ids;
    for (const auto& option : model.routes) ids.push_back(option.route);
    return ids;
  }

  fs::path root_;
  fs::path globalDir_;
  std::shared_ptr<Preferences> preferences_;
  // Starts with no route open. Where tests fill it with braces, the order is isSignedIn, the API
  // key providers, accessibleModelIds, connectedIntegrations.
  ModelRouteAvailability availability_;
  ManualMainQueue queue_;
  HostedListServer server_;
  std::shared_ptr<ModelCatalog> catalog_;
};

// A missing file is a normal first start and sets no error, whereas a file that exists but can't
// be used reports one. The seed's models are shown in both cases.
TEST_F(ModelCatalogTest, MissingEmptyOrInvalidCacheFallsBackToTheSeed) {
  availability_.isSignedIn = true;
  auto& models = catalog(cacheJson({{"brivel", entryJson("seeded", "openai")}}));
  models.reload();
  ASSERT_EQ(models.models().value().size(), 1U);
  EXPECT_EQ(models.models().value().front().modelId, "seeded");
  EXPECT_EQ(models.lastError().value(), std::nullopt);

  writeWholeFile(cachePath(), cacheJson({{"brivel", R"({"id":"x","provider":"openai","name":"x",)"
                                                    R"("type":"language","context_window":1,)"
                                                    R"("max_output_tokens":1,"reasoning":[],"input":[]})"}}));
  // Passing true forces the read, so the result doesn't hinge on whether the catalogue notices
  // that the file has changed.
  models.reload(true);
  ASSERT_TRUE(models.lastError().value());
  EXPECT_TRUE(models.lastError().value()->starts_with("Model catalog cache read failed: "));
  EXPECT_EQ(models.models().value().front().modelId, "seeded");

  // Well-formed JSON without any source counts as a failed read too, so an empty cache can't hide
  // the seed.
  writeWholeFile(cachePath(), cacheJson({}));
  models.reload(true);
  EXPECT_TRUE(models.lastError().value()->starts_with("Model catalog cache read failed: "));
  EXPECT_EQ(models.models().value().front().modelId, "seeded");

  // A good file replaces the seed's models and also clears the error left by the reads before it.
  writeWholeFile(cachePath(), cacheJson({{"brivel", entryJson("cached", "openai")}}));
  models.reload(true);
  EXPECT_EQ(models.lastError().value(), std::nullopt);
  EXPECT_EQ(models.models().value().front().modelId, "cached");
}

TEST_F(ModelCatalogTest, WriteCacheStampsEverySourceAndMakesAPrivateDirectory) {
  auto& models = catalog();
  ModelsCacheEntry entry;
  entry.id = "m";
  entry.provider = "openai";
  entry.name = "M";
  ASSERT_TRUE(models.writeCache({{"openai", {entry}}, {"brivel", {entry}}}));
  struct stat info {};
  ASSERT_EQ(::stat(globalDir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  const auto text = readWholeFile(cachePath());
  const auto json = nlohmann::json::parse(text);
  // One time stamp is shared by the sources of a single write.
  EXPECT_EQ(json["sources"]["brivel"]["fetched_at"], json["sources"]["openai"]["fetched_at"]);
  // The sources were passed with openai first, yet brivel comes first in the text, so the file's
  // order doesn't depend on the caller's. The provider value "openai" inside brivel's entry
  // doesn't upset the check, since it follows the brivel key.
  EXPECT_LT(text.find("\"brivel\""), text.find("\"openai\""));
  // An unset release date is left out of the file, not written as null.
  EXPECT_FALSE(json["sources"]["brivel"]["models"][0].contains("released"));
  EXPECT_NE(text.find("\n  "), std::string::npos);
}

// On a fresh install whichever writer runs first makes the app's folder: with the usual umask
// nothing it leaves may be open to other users, not even until the next start narrows it.
TEST_F(ModelCatalogTest, AFreshHomeHoldsOnlyPrivateItemsWhicheverWriterRunsFirst) {
  ModelsCacheEntry entry;
  entry.id = "m";
  entry.provider = "openai";
  entry.name = "M";
  // Each case runs one writer on an empty home. The two that need a catalogue build it inside the
  // function, after the old folder has been wiped.
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"settings", [&] { agent::SettingsFile(settingsPath()).write(agent::Settings{}); }},
      {"default model", [&] { catalog().persistDefault({"m", "openai"}); }},
      {"model cache", [&] { ASSERT_TRUE(catalog().writeCache({{"openai", {entry}}})); }},
      {"event log folder",
       [&] {
         agent::event_log_files::preparePrivateDirectory(globalDir_ / "event-logs" / "session");
       }},
  };
  const auto home = globalDir_.parent_path();
  // The umask is set here so the outcome doesn't depend on the shell running the tests. Under 022
  // a plain create gives 0755 folders and 0644 files, which would fail below, so a writer passes
  // only by asking for narrower modes. The umask belongs to the whole process, hence the saved
  // value.
  const mode_t umaskBefore = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    catalog_.reset();
    fs::remove_all(home);
    // The test makes home itself, and the recursive walk doesn't yield its starting folder, so
    // only what the writer created is checked.
    fs::create_directory(home);
    c.write();
    ASSERT_TRUE(fs::exists(globalDir_));
    for (const auto& item : fs::recursive_directory_iterator(home)) {
      struct stat status {};
      // lstat looks at the item itself, where stat would follow a symbolic link to its target.
      ASSERT_EQ(::lstat(item.path().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 077, 0U) << item.path();
    }
  }
  ::umask(umaskBefore);
}

// Model ids may hold colons, so "a:b:c" gives the id "a:b" and the route "c". Either side may be
// empty. Without a colon, with a value that isn't a string, or with a file that doesn't parse, the
// result is an empty id on the brivel route.
TEST_F(ModelCatalogTest, DefaultModelIsSplitAtTheLastColon) {
  auto& models = catalog();
  const struct {
    std::string stored;
    ModelSelection selection;
  } cases[] = {
      {R"({"default_model":"a:b:c"})", {"a:b", "c"}},
      {R"({"default_model":":openai"})", {"", "openai"}},
      {R"({"default_model":"m:"})", {"m", ""}},
      {R"({"default_model":"plain"})", {"", "brivel"}},
      {R"({"default_model":3})", {"", "brivel"}},
      {"not json", {"", "brivel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    writeWholeFile(settingsPath(), c.stored);
    // One catalogue serves every case, so this also shows that the file is read again on each
    // call.
    EXPECT_EQ(models.readDefaultSelection(), c.selection);
  }
}

TEST_F(ModelCatalogTest, WhoFollowsTheModelsSeesTheDefaultThatCameWithThem) {
  availability_.isSignedIn = true;
  auto& models = catalog(cacheJson({{"brivel", entryJson("seeded", "openai")}}));
  writeWholeFile(settingsPath(), R"({"default_model":"seeded:brivel"})");
  std::vector<ModelSelection> seen;
  // The callback reads the default model while the new models are being published, so the
  // catalogue has to set the default first. The single entry expected in seen also shows that
  // subscribing doesn't call back at once and that one reload publishes once.
  const auto token = models.models().subscribe(
      [&](const auto&) { seen.push_back(models.defaultModel().value()); });
  models.reload();
  models.models().unsubscribe(token);
  EXPECT_EQ(seen, (std::vector<ModelSelection>{{"seeded", "brivel"}}));
}

TEST_F(ModelCatalogTest, PersistDefaultKeepsTheOtherSettingsAndNeverReplacesABrokenFile) {
  auto& models = catalog();
  models.persistDefault({"m", "openai"});
  EXPECT_EQ(nlohmann::json::parse(readWholeFile(settingsPath())),
            nlohmann::json::parse(R"({"default_model":"m:openai"})"));

  // The old default has the wrong type and is simply replaced, while the unrelated keys, nested
  // ones included, survive the rewrite.
  writeWholeFile(settingsPath(), R"({"theme":"dark","default_model":7,"retry":{"max":3}})");
  models.persistDefault({"x", "anthropic"});
  EXPECT_EQ(nlohmann::json::parse(readWholeFile(settingsPath())),
            nlohmann::json::parse(
                R"({"theme":"dark","default_model":"x:anthropic","retry":{"max":3}})"));
  EXPECT_EQ(models.lastError().value(), std::nullopt);

  // This text is cut off and can't be parsed, so writing would lose the user's other settings. The
  // file keeps its bytes and the error is reported, but the choice still takes effect in memory.
  writeWholeFile(settingsPath(), "{\"theme\": \"dark\",");
  models.persistDefault({"y", "google"});
  EXPECT_EQ(readWholeFile(settingsPath()), "{\"theme\": \"dark\",");
  ASSERT_TRUE(models.lastError().value());
  EXPECT_TRUE(models.lastError().value()->starts_with("Model settings write failed: "));
  EXPECT_EQ(models.defaultModel().value(), (ModelSelection{"y", "google"}));
}

TEST_F(ModelCatalogTest, AggregatesOpenRoutesInPriorityOrder) {
  const auto x = entryJson("vendor/model-x", "openai");
  // The same id stands under three known sources and must come out as one model with three routes.
  // The embedding entry is dropped because it isn't a language model, and the entry under the
  // unknown source opens no route.
  writeWholeFile(cachePath(), cacheJson({{"brivel", x + "," + entryJson("emb", "openai",
                                                                         R"(,"type":"embedding")")},
                                         {"anthropic", x},
                                         {"openai-codex", x},
                                         {"unknown", entryJson("stray", "openai")}}));
  availability_ = {true, {APIKeyProvider::anthropic}, {}, {CLIIntegrationProvider::codex}};
  auto& models = catalog();
  models.reload();
  ASSERT_EQ(models.models().value().size(), 1U);
  const auto& model = models.models().value().front();
  // The default order puts CLI routes first, then API keys, then the hosted one. The first route
  // also supplies the model's own routeLabel.
  EXPECT_EQ(routeIds(model), (std::vector<std::string>{"openai-codex", "anthropic", "brivel"}));
  EXPECT_EQ(model.routeLabel, "Codex CLI");
  EXPECT_EQ(model.routes[1].label, "Anthropic API Key");
  EXPECT_EQ(models.availableModels(APIKeyProvider::anthropic).size(), 1U);
  EXPECT_TRUE(models.availableModels(APIKeyProvider::openrouter).empty());

  // Both the stored priority and the sign-in state change here without the file changing. The
  // plain reload therefore keeps the three old routes, and only the forced one applies the new
  // order.
  preferences_->setString("modelRoute.priority", "brivel");
  availability_.isSignedIn = false;
  models.reload();  // unchanged file: nothing is rebuilt
  EXPECT_EQ(routeIds(models.models().value().front()).size(), 3U);
  availability_.isSignedIn = true;
  models.reload(true);
  EXPECT_EQ(routeIds(models.models().value().front()).front(), "brivel");
  availability_.isSignedIn = false;
  models.reload(true);
  EXPECT_EQ(routeIds(models.models().value().front()),
            (std::vector<std::string>{"openai-codex", "anthropic"}));

  // The anthropic key now reaches only model-y, which doesn't match vendor/model-x, and Codex is
  // disconnected. With the user still signed out no route is left, so the model disappears instead
  // of staying with an empty list.
  availability_.accessibleModelIds[APIKeyProvider::anthropic] = {"model-y"};
  availability_.connectedIntegrations.clear();
  models.reload(true);
  EXPECT_TRUE(models.models().value().empty());
}

// For vendor keys the parts after the last slash are compared, and one must be a prefix of the
// other: model-x matches both model-x-2025 and model, but not other-model-x. An empty allowed id
// is a prefix of anything and so matches. For openrouter the full ids must be equal.
TEST(ModelCatalogFilter, VendorMatchesComparesTheLastPieceOfBothIds) {
  const struct {
    std::string catalogId;
    std::string source;
    std::set<std::string> allowed;
    bool passes;
  } cases[] = {
      {"vendor/model-x", "anthropic", {"model-x-2025"}, true},
      {"vendor/model-y", "anthropic", {"model-x-2025"}, false},
      {"acme/model-x", "anthropic", {"model"}, true},
      {"acme/model-x", "anthropic", {"other-model-x"}, false},
      {"gemini-x", "google", {"models/gemini-x"}, true},
      {"anything", "google", {""}, true},
      {"acme/model-x", "openrouter", {"acme/model-x"}, true},
      {"model-x", "openrouter", {"acme/model-x"}, false},
      {"acme/model-x-2025", "openrouter", {"acme/model-x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalogId + " " + c.source);
    EXPECT_EQ(ModelCatalogFilter::vendorMatches(c.catalogId, c.source, c.allowed), c.passes);
  }
}

TEST(ModelCatalogFilter, SortsByVendorRankVendorReleaseAndDescendingId) {
  auto entry = [](std::string id, std::string provider, std::optional<int64_t> released) {
    ModelsCacheEntry value;
    value.id = std::move(id);
    value.provider = std::move(provider);
    value.released = released;
    return value;
  };
  ModelsCacheFile file;
  // The anthropic entry has the newest release, 99, yet sorts after the openai ones, because the
  // vendor's rank outweighs the date. acme and beta have no rank and follow by name. Within openai
  // the order is 20, then the two with 5 by descending id, then 1, then the entry without a date.
  file.sources["brivel"].models = {entry("b1", "beta", 1),       entry("a1", "acme", 1),
                                   entry("c1", "anthropic", 99), entry("o1", "openai", 1),
                                   entry("model-a", "openai", 5), entry("model-b", "openai", 5),
                                   entry("none", "openai", std::nullopt), entry("new", "openai", 20)};
  ModelRouteAvailability open;
  open.isSignedIn = true;
  std::vector<std::string> ids;
  for (const auto& model : ModelCatalogFilter::filteredModels(file, open, RoutePriority::parse({}))) {
    ids.push_back(model.modelId);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "model-b", "model-a", "o1", "none", "c1", "a1",
                                           "b1"}));
  // A vendor without a special label gets its first letter raised, while xai has its own spelling.
  EXPECT_EQ(ModelCatalogFilter::vendorLabel("moonshotai"), "Moonshotai");
  EXPECT_EQ(ModelCatalogFilter::vendorLabel("xai"), "xAI");
  // Inputs that aren't supported are dropped, and text stands in when nothing remains. Order and
  // duplicates are kept.
  EXPECT_EQ(ModelCatalogFilter::supportedInputs({"audio"}), std::vector<std::string>{"text"});
  EXPECT_EQ(ModelCatalogFilter::supportedInputs({"image", "text", "image"}),
            (std::vector<std::string>{"image", "text", "image"}));
}

TEST(ModelCatalogFilter, FilesAnEntryOnceUnderEachRouteOpenForIt) {
  const auto sourcesOf = [](const std::string& provider, std::vector<std::string> cliRoutes,
                            const ModelRouteAvailability& open) {
    ModelsCacheEntry entry;
    entry.provider = provider;
    entry.cliRoutes = std::move(cliRoutes);
    std::set<std::string> names;
    std::size_t count = 0;
    for (const auto& descriptor : ModelCatalogFilter::availableRoutes(entry, open)) {
      names.insert(descriptor.sourceName);
      ++count;
    }
    // A set would hide a repeated source, so the descriptors are counted separately and the two
    // sizes compared.
    EXPECT_EQ(count, names.size()) << "a source listed twice";
    return names;
  };
  const ModelRouteAvailability everything{true,
                                          {APIKeyProvider::openai, APIKeyProvider::openrouter},
                                          {},
                                          {CLIIntegrationProvider::codex}};
  using Names = std::set<std::string>;
  // The entry names openai-codex twice but gets that route once.
  EXPECT_EQ(sourcesOf("openai", {"openai-codex", "openai-codex"}, everything),
            (Names{"brivel", "openai", "openrouter", "openai-codex"}));
  // The CLI route isn't connected and the openai key doesn't fit this provider, which leaves the
  // hosted route and openrouter.
  EXPECT_EQ(sourcesOf("openrouter", {"google-code-assist"}, everything),
            (Names{"brivel", "openrouter"}));
  EXPECT_EQ(sourcesOf("anthropic", {"openai-codex"}, {false, {APIKeyProvider::openai}, {}, {}}),
            Names{});
}

TEST_F(ModelCatalogTest, RefreshFilesEntriesUnderTheRoutesOpenNow) {
  server_.reply(200, R"({"data":[)" + entryJson("gpt", "openai") + "]}");
  availability_ = {true, {APIKeyProvider::openrouter}, {}, {}};
  catalog().reload();
  refreshAndWait();
  // One request in total shows that reload() works from disk alone and only refresh() goes to the
  // server.
  EXPECT_EQ(server_.requests(), 1);
  EXPECT_FALSE(server_.sawAuthorization());
  const auto json = nlohmann::json::parse(readWholeFile(cachePath()));
  std::vector<std::string> sources;
  for (const auto& item : json["sources"].items()) sources.push_back(item.key());
  // The openai source is absent although openai is the entry's provider, because no openai key is
  // open.
  EXPECT_EQ(sources, (std::vector<std::string>{"brivel", "openrouter"}));
  EXPECT_EQ(catalog_->lastError().value(), std::nullopt);
  EXPECT_FALSE(catalog_->isRefreshing().value());
  ASSERT_EQ(catalog_->models().value().size(), 1U);

  // The status is 500 but the body is a valid list, and the refresh accepts it: the body decides,
  // not the status.
  server_.reply(500, R"({"data":[)" + entryJson("other", "openai") + "]}");
  refreshAndWait();
  EXPECT_EQ(catalog_->models().value().front().modelId, "other");
}

TEST_F(ModelCatalogTest, FailedRefreshLeavesTheCacheUntouched) {
  writeWholeFile(cachePath(), cacheJson({{"brivel", entryJson("cached", "openai")}}));
  const auto before = readWholeFile(cachePath());
  // The time is compared as well as the bytes, since rewriting the same content would leave the
  // bytes equal.
  const auto modified = fs::last_write_time(cachePath());
  availability_.isSignedIn = true;
  catalog().reload();
  // The first body has no data list, and the second names a reasoning level that isn't known. A
  // single bad entry fails the whole refresh.
  for (const auto& body :
       std::vector<std::string>{R"({"error":"x"})",
        R"({"data":[)" + entryJson("bad", "openai", R"(,"reasoning":["ultra"])") + "]}"}) {
    SCOPED_TRACE(body);
    server_.reply(500, body);
    refreshAndWait();
    ASSERT_TRUE(catalog_->lastError().value());
    EXPECT_TRUE(catalog_->lastError().value()->starts_with("Model catalog refresh failed: "));
    EXPECT_EQ(readWholeFile(cachePath()), before);
    EXPECT_EQ(fs::last_write_time(cachePath()), modified);
    EXPECT_EQ(catalog_->models().value().front().modelId, "cached");
    EXPECT_FALSE(catalog_->isRefreshing().value());
  }
}

TEST_F(ModelCatalogTest, SignInRefreshesSoHostedModelsAppearAtOnce) {
  server_.reply(200, R"({"data":[)" + entryJson("hosted", "openai") + "]}");
  catalog().reload();
  refreshAndWait();
  // The list has been fetched by now, but while signed out no route is open for its entry, so
  // nothing shows.
  EXPECT_TRUE(catalog_->models().value().empty());
  availability_.isSignedIn = true;
  catalog_->accountSessionChanged();
  // This wait works only because isRefreshing is already true when accountSessionChanged returns;
  // otherwise the condition would hold at once, before the fetch.
  ASSERT_TRUE(queue_.runUntil([this] { return !catalog_->isRefreshing().value(); }));
  ASSERT_EQ(catalog_->models().value().size(), 1U);
  EXPECT_EQ(catalog_->models().value().front().route, "brivel");
}

TEST_F(ModelCatalogTest, CacheWriteFailureKeepsThePreviousModels) {
  availability_.isSignedIn = true;
  writeWholeFile(cachePath(), cacheJson({{"brivel", entryJson("cached", "openai")}}));
  catalog().reload();
  server_.reply(200, R"({"data":[)" + entryJson("fresh", "openai") + "]}");
  // The cache is removed only after reload() has taken its models into memory, so the check below
  // is about those models and not about a new read.
  fs::remove(cachePath());
  fs::create_directory(cachePath());  // a directory where the file belongs cannot be replaced
  refreshAndWait();
  ASSERT_TRUE(catalog_->lastError().value());
  EXPECT_TRUE(catalog_->lastError().value()->starts_with("Model catalog cache write failed: "));
  EXPECT_EQ(catalog_->models().value().front().modelId, "cached");
  EXPECT_FALSE(catalog_->isRefreshing().value());
}

// A hosted list well within its download bound, filed under every route open for it, was
// written indented past the bound the cache is read to, so after a restart only the seed's
// models showed. What the catalogue writes it reads back: indented while that fits the bound,
// else without white space, else not at all, with the previous cache kept and the reason told.
TEST_F(ModelCatalogTest, AGeneratedLargeCatalogueComesBackAfterARestart) {
  constexpr std::size_t kModels = 300;
  std::string hosted = R"({"data":[)";
  for (std::size_t index = 0; index < kModels; ++index) {
    if (index > 0) hosted += ",";
    hosted += entryJson("model-" + std::to_string(index), "openai",
                        R"(,"released":1700000000,"pricing":{"input":"0.0000015","output":"0.000006"})");
  }
  hosted += "]}";
  server_.reply(200, hosted);
  // Three routes are open for each entry, so every model is written three times and the cache is
  // far larger than the download.
  availability_ = {true, {APIKeyProvider::openai, APIKeyProvider::openrouter}, {}, {}};
  const auto refreshed = [&](std::size_t maxCacheBytes) {
    catalog(cacheJson({}), maxCacheBytes).reload();
    refreshAndWait();
  };
  refreshed(ModelCatalogSettings{}.maxCacheBytes);
  ASSERT_EQ(catalog_->lastError().value(), std::nullopt);
  const auto indented = readWholeFile(cachePath());
  // The extra byte stands for the line break that ends the file.
  const auto compactBytes = nlohmann::json::parse(indented).dump().size() + 1;
  // Keeps the two sizes well apart, so a bound one byte under the indented size still has room for
  // the compact form.
  ASSERT_GT(indented.size(), 2 * compactBytes);
  const auto previous = cacheJson({{"brivel", entryJson("previous", "openai")}});
  // Each source's models, whenever it was fetched.
  const auto modelsOf = [](const std::string& cache) {
    auto json = nlohmann::json::parse(cache);
    for (auto& source : json["sources"]) source.erase("fetched_at");
    return json;
  };

  // The bounds sit on either side of both limits. Were the file 1000 bytes indented and 400
  // compact, they would be 1000, 999, 400 and 399, giving indented, compact, compact and no write.
  const struct {
    const char* name;
    std::size_t maxCacheBytes;
    bool isIndented;
    bool isWritten;
  } cases[] = {
      {"indented within the bound", indented.size(), true, true},
      {"only without white space within it", indented.size() - 1, false, true},
      {"exactly at the bound without white space", compactBytes, false, true},
      {"past it either way", compactBytes - 1, false, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Puts a known small cache back before each case, so a refused write has something to
    // preserve.
    writeWholeFile(cachePath(), previous);
    refreshed(testCase.maxCacheBytes);
    const auto text = readWholeFile(cachePath());
    EXPECT_LE(text.size(), testCase.maxCacheBytes);
    if (testCase.isWritten) {
      EXPECT_EQ(catalog_->lastError().value(), std::nullopt);
      EXPECT_EQ(text.find("\n  ") != std::string::npos, testCase.isIndented);
      EXPECT_EQ(modelsOf(text), modelsOf(indented));
    } else {
      ASSERT_TRUE(catalog_->lastError().value());
      EXPECT_TRUE(catalog_->lastError().value()->starts_with("Model catalog cache write failed: "))
          << *catalog_->lastError().value();
      EXPECT_EQ(text, previous);
    }

    // A restart reads what was written, every model of it.
    auto& restarted = catalog(cacheJson({}), testCase.maxCacheBytes);
    restarted.reload();
    EXPECT_EQ(restarted.lastError().value(), std::nullopt);
    // The three copies of each model merge into one by id, so 300 come back, or just the one from
    // the previous cache if nothing was written.
    EXPECT_EQ(restarted.models().value().size(), testCase.isWritten ? kModels : 1U);
  }
}

using ModelCatalogThreads = ModelCatalogTest;

TEST_F(ModelCatalogThreads, OneRefreshRunsAtATime) {
  availability_.isSignedIn = true;
  server_.reply(200, R"({"data":[)" + entryJson("m", "openai") + "]}");
  // The held server keeps the first fetch open, so the second call surely arrives while it is
  // running.
  server_.hold();
  catalog().reload();
  bool firstDone = false;
  bool secondDone = false;
  catalog_->refresh([&firstDone] { firstDone = true; });
  catalog_->refresh([&secondDone] { secondDone = true; });
  // The second caller is called back at once, without the queue being run and without waiting for
  // the first fetch. Its callback thus doesn't mean that new models have arrived.
  EXPECT_TRUE(secondDone);
  EXPECT_FALSE(firstDone);
  EXPECT_TRUE(catalog_->isRefreshing().value());
  server_.release();
  ASSERT_TRUE(queue_.runUntil([&firstDone] { return firstDone; }));
  EXPECT_EQ(server_.requests(), 1);
  EXPECT_FALSE(catalog_->isRefreshing().value());
}

TEST_F(ModelCatalogThreads, DestroyingTheCatalogueEndsAFetchInFlight) {
  // The server stays held until the catalogue is gone. If destruction waited for the answer, this
  // test would hang.
  server_.hold();
  catalog().refresh();
  catalog_.reset();  // joins the worker: the fetch must end without the server answering
  server_.release();
  queue_.drain();  // the cancelled fetch's report finds no catalogue and does nothing
}

}  // namespace
}  // namespace brivel::runtime
