// The search for a workspace's git files that runs before every confined command (five times
// under bubblewrap: the scope's git config includes, the refusal twice, the watch, the
// sandbox's plan): over a folder of projects, each a repository with a source tree; over a
// tree wider than the search's bound of folders; and over a tree given in BRIVEL_BENCH_TREE
// (the current folder without it; a build folder, say). On a loaded 8-core VM: about 1.2 ms
// for this repository's build folder, 2.4 ms for its whole checkout, 15 ms at the bound.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/env/workspace_git_metadata.hpp"

namespace workspace_git_metadata_bench {

namespace fs = std::filesystem;
using brivel::agent::WorkspaceGitMetadata;

// A fresh folder beside the benchmark, removed when it ends.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::current_path() / "git-metadata-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Tree() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A repository's git folder as git lays it out, without the objects.
void makeRepository(const fs::path& folder) {
  for (const auto* name : {"hooks", "objects", "refs/heads", "info"}) {
    fs::create_directories(folder / ".git" / name);
  }
  std::ofstream(folder / ".git/HEAD") << "ref: refs/heads/main\n";
  std::ofstream(folder / ".git/config") << "[core]\n\tbare = false\n";
}

void search(benchmark::State& state, const std::string& workspace) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto metadata = WorkspaceGitMetadata::of(workspace);
    found = metadata.repositoriesFurtherDown.size();
    benchmark::DoNotOptimize(metadata);
  }
  state.counters["repositories"] = static_cast<double>(found);
}

// Argument: how many projects, each a repository holding 3 x 3 x 3 source folders.
void folderOfProjects(benchmark::State& state) {
  const Tree tree;
  if (tree.path().empty()) return state.SkipWithError("no folder");
  for (int project = 0; project < state.range(0); ++project) {
    const auto root = fs::path(tree.path()) / ("project" + std::to_string(project));
    makeRepository(root);
    for (const auto* a : {"a", "b", "c"}) {
      for (const auto* b : {"a", "b", "c"}) {
        for (const auto* c : {"a", "b", "c"}) fs::create_directories(root / "src" / a / b / c);
      }
    }
  }
  search(state, tree.path());
}
BENCHMARK(folderOfProjects)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Argument: folders at each of four levels beneath the top; the search stops at its bound.
void wideTree(benchmark::State& state) {
  const Tree tree;
  if (tree.path().empty()) return state.SkipWithError("no folder");
  const auto width = static_cast<int>(state.range(0));
  for (int a = 0; a < width; ++a) {
    for (int b = 0; b < width; ++b) {
      for (int c = 0; c < width; ++c) {
        fs::create_directories(fs::path(tree.path()) / std::to_string(a) / std::to_string(b) /
                               std::to_string(c) / "d");
      }
    }
  }
  search(state, tree.path());
}
BENCHMARK(wideTree)->Arg(20)->Unit(benchmark::kMillisecond);

void givenTree(benchmark::State& state) {
  const char* given = std::getenv("BRIVEL_BENCH_TREE");
  search(state, given != nullptr && given[0] == '/' ? std::string(given)
                                                    : fs::current_path().string());
}
BENCHMARK(givenTree)->Unit(benchmark::kMillisecond);

}  // namespace workspace_git_metadata_bench
