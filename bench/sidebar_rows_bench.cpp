// Building a main window's sidebar rows over a session library of 5,000 sessions in 50
// workspaces: each refresh lays out every folder's pinned, visible and hidden rows and reads
// each folder's name and expanded state from the user's preferences file.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app/core/sidebar_session_section_layout.hpp"
#include "app/core/workspace_display_name.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/support/preferences.hpp"
#include "session_bench_support.hpp"
#include "stored_session_library.hpp"

namespace sidebar_rows_bench {

namespace fs = std::filesystem;
using namespace brivel;

// The store over the library at `root`, with its rows loaded.
std::shared_ptr<runtime::SessionStore> loadedStore(const fs::path& root,
                                                   bench::BenchMainQueue& main) {
  const auto bindings = agent::RuntimeBindings(
      std::make_shared<agent::StreamRegistry>(), [] { return agent::PosixToolset().makeTools(); },
      std::make_shared<agent::PosixExecutionEnv>(root.string()), std::make_shared<bench::NoKeys>(),
      std::make_shared<agent::FileSessionLibrary>(root), root / "agent", std::string());
  auto store = runtime::SessionStore::create(bindings, main.executor());
  bool isLoaded = false;
  store->reload([&] { isLoaded = true; });
  main.runUntil([&] { return isLoaded; });
  return store;
}

void BM_SidebarRefresh(benchmark::State& state) {
  const auto sessions = state.range(0);
  const auto workspaces = state.range(1);
  const auto root = bench::makeStoredSessionLibrary(sessions, workspaces);
  bench::BenchMainQueue main;
  const auto store = loadedStore(root, main);

  // A lived-in preferences file: every folder named by the user, half of them folded.
  auto preferences = std::make_shared<runtime::Preferences>(root / "preferences.json");
  for (int64_t index = 0; index < workspaces; ++index) {
    const auto cwd = "/home/user/project" + std::to_string(index);
    preferences->setString(app::WorkspaceDisplayName::preferenceKey(cwd),
                           "Project " + std::to_string(index));
    preferences->setString("sidebar.workspace." + cwd + ".expanded",
                           index % 2 == 0 ? "true" : "false");
  }

  app::SidebarServices services;
  services.store = store;
  services.preferences = preferences;
  services.defaultWorkspacePath = "/home/user/brivel-workspace";
  services.destination = [] { return app::AppDestination::welcome(); };
  services.navigate = [](const app::AppDestination&) {};
  app::SidebarView sidebar(services);
  sidebar.resize(280, 900);
  // Half the folders are open on one page of rows, the other half show only their header.
  const auto perFolder = std::min<int64_t>(app::sidebarSessionPageSize, sessions / workspaces);
  const auto expectedRows = workspaces + (workspaces / 2) * perFolder;
  if (sidebar.model().rowCount() < expectedRows) {
    state.SkipWithError("the sidebar does not show every folder");
  }
  for (auto _ : state) sidebar.refresh();
  state.counters["rows"] = sidebar.model().rowCount();
  fs::remove_all(root);
}

// One keystroke in the search field over the same library: the field's text changes and the
// list shows the matches. The query alternates between two words so that each step filters
// every session again.
void BM_SidebarSearchKeystroke(benchmark::State& state) {
  const auto root = bench::makeStoredSessionLibrary(state.range(0), 50);
  bench::BenchMainQueue main;
  const auto store = loadedStore(root, main);
  app::SidebarServices services;
  services.store = store;
  services.preferences = std::make_shared<runtime::Preferences>(root / "preferences.json");
  services.defaultWorkspacePath = "/home/user/brivel-workspace";
  services.destination = [] { return app::AppDestination::welcome(); };
  services.navigate = [](const app::AppDestination&) {};
  app::SidebarView sidebar(services);
  sidebar.resize(280, 900);
  const QString queries[] = {QStringLiteral("project1"), QStringLiteral("project2")};
  std::size_t step = 0;
  for (auto _ : state) sidebar.searchField()->setText(queries[step++ % 2]);
  state.counters["rows"] = sidebar.model().rowCount();
  fs::remove_all(root);
}

// Titles as a pasted first prompt makes them: most a long line of prose, and on the newest
// session of every workspace a hostile one, a letter under 100,000 combining marks (200 KB) or a
// one-megabyte line, so that every painted folder shows one.
void writeTitles(const fs::path& root) {
  agent::FileSessionLibrary library(root);
  auto sessions = library.list({}).sessions;
  std::sort(sessions.begin(), sessions.end(),
            [](const auto& first, const auto& second) { return first.createdAt > second.createdAt; });
  std::string marks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  const std::string megabyte = "plain " + std::string(1 << 20, 'm');
  std::string prose;
  while (prose.size() < 2'000) prose += "Please look at the failing build and tell me why ";
  std::set<std::string> hostileFolders;
  for (std::size_t index = 0; index < sessions.size(); ++index) {
    auto& session = sessions[index];
    if (hostileFolders.insert(session.cwd).second) {
      session.name = hostileFolders.size() % 2 == 0 ? marks : megabyte;
    } else {
      session.name = prose + std::to_string(index);
    }
    library.updateMetadata(session);
  }
}

// The sidebar over 5,000 sessions in 50 workspaces with those titles.
struct HostileSidebar {
  fs::path root = bench::makeStoredSessionLibrary(5'000, 50);
  bench::BenchMainQueue main;
  std::shared_ptr<runtime::SessionStore> store;
  std::unique_ptr<app::SidebarView> sidebar;

  HostileSidebar() {
    writeTitles(root);
    store = loadedStore(root, main);
    app::SidebarServices services;
    services.store = store;
    services.preferences = std::make_shared<runtime::Preferences>(root / "preferences.json");
    services.defaultWorkspacePath = "/home/user/brivel-workspace";
    services.destination = [] { return app::AppDestination::welcome(); };
    services.navigate = [](const app::AppDestination&) {};
    sidebar = std::make_unique<app::SidebarView>(services);
    sidebar->resize(280, 900);
  }
  ~HostileSidebar() {
    sidebar.reset();
    fs::remove_all(root);
  }
};

// A repaint of the whole sidebar, hostile titles in view.
void BM_SidebarRepaintHostileTitles(benchmark::State& state) {
  HostileSidebar fixture;
  QImage image(fixture.sidebar->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) fixture.sidebar->render(&image);
  state.counters["rows"] = fixture.sidebar->model().rowCount();
}

// A keystroke in the search field over the hostile titles, painted. "e" matches every title,
// hostile ones included; "pl" the megabyte ones and the prose; "zq" none; "" leaves the search
// for the workspace list. Argument 0 types "e" and "pl" in turn, 1 "e" and "zq", 2 "e" and "".
void BM_SidebarSearchKeystrokeHostileTitles(benchmark::State& state) {
  HostileSidebar fixture;
  QImage image(fixture.sidebar->size(), QImage::Format_ARGB32_Premultiplied);
  const QString other[] = {QStringLiteral("pl"), QStringLiteral("zq"), QString()};
  const QString queries[] = {QStringLiteral("e"), other[state.range(0)]};
  fixture.sidebar->searchField()->setText(queries[0]);
  if (fixture.sidebar->model().rowCount() != 5'001) {
    state.SkipWithError("the search does not find every title");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    fixture.sidebar->searchField()->setText(queries[++step % 2]);
    fixture.sidebar->render(&image);
  }
  state.counters["rows"] = fixture.sidebar->model().rowCount();
}

BENCHMARK(BM_SidebarRepaintHostileTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarSearchKeystrokeHostileTitles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarSearchKeystroke)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarRefresh)->Args({5'000, 50})->Args({5'000, 500})->Unit(benchmark::kMillisecond);

}  // namespace sidebar_rows_bench
