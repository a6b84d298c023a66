// What resolving a turn's resources costs: a git workspace with 100 skills at three levels
// (the working directory, the top of its work tree two levels up, and the global directory)
// and 50 prompt templates (the project's and the global directory's), resolved as the runtime
// bindings' resources provider does it for every turn, work-tree lookup included. The first
// turn (or the first after a ".git" entry changed) also runs git; that cost is measured apart.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/resources/skill_loader.hpp"
#include "agent/resources/turn_resource_resolver.hpp"

namespace resources_bench {

namespace fs = std::filesystem;

constexpr int kSkillCount = 100;
constexpr int kTemplateCount = 50;

void writeBenchFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct ResourceTree {
  fs::path root;
  fs::path cwd;
  fs::path global;

  ResourceTree() {
    std::string pattern = (fs::temp_directory_path() / "brivel-resources-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const auto repo = root / "repo";
    cwd = repo / "pkg" / "app";
    global = root / "home" / ".brivel";
    fs::create_directories(cwd);
    const auto init = "/usr/bin/git init -q '" + repo.string() + "'";
    if (std::system(init.c_str()) != 0) std::abort();
    const fs::path levels[] = {cwd / ".brivel" / "skills", repo / ".agents" / "skills",
                               global / "skills"};
    for (int index = 0; index < kSkillCount; ++index) {
      const auto name = "skill-" + std::to_string(index);
      writeBenchFile(levels[index % 3] / name / "SKILL.md",
                     "---\ndescription: Does task " + name + "\n---\n" + std::string(2000, 'x'));
    }
    for (int index = 0; index < kTemplateCount; ++index) {
      const auto dir = index % 2 == 0 ? cwd / ".brivel" / "prompts" : global / "prompts";
      writeBenchFile(dir / ("prompt-" + std::to_string(index) + ".md"),
                     "---\ndescription: Template\n---\nDo $1 with $ARGUMENTS\n");
    }
    // A workspace in use was not written a moment ago: answers about files or folders
    // changed within the last seconds are not remembered, and every turn would read again.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      fs::last_write_time(entry.path(), old);
    }
  }
  ~ResourceTree() { fs::remove_all(root); }
};

bool isAsBuilt(const brivel::agent::AgentHarnessResources& resources) {
  return resources.skills.size() == kSkillCount &&
         resources.promptTemplates.size() == kTemplateCount && resources.diagnostics.empty();
}

// Every turn after the first: the work tree's top is remembered.
void BM_ResolveTurnResources(benchmark::State& state) {
  const ResourceTree tree;
  brivel::agent::TurnResourceResolver resolver(tree.cwd.string(), tree.global);
  if (!isAsBuilt(resolver.resolve())) {
    state.SkipWithError("the tree did not load as built");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(resolver.resolve());
}
BENCHMARK(BM_ResolveTurnResources)->Unit(benchmark::kMillisecond);

// A first turn: git runs to find the work tree's top.
void BM_ResolveFirstTurnResources(benchmark::State& state) {
  const ResourceTree tree;
  if (!isAsBuilt(brivel::agent::TurnResourceResolver(tree.cwd.string(), tree.global).resolve())) {
    state.SkipWithError("the tree did not load as built");
    return;
  }
  for (auto _ : state) {
    brivel::agent::TurnResourceResolver resolver(tree.cwd.string(), tree.global);
    benchmark::DoNotOptimize(resolver.resolve());
  }
}
BENCHMARK(BM_ResolveFirstTurnResources)->Unit(benchmark::kMillisecond);

void BM_GitRootLookup(benchmark::State& state) {
  const ResourceTree tree;
  for (auto _ : state) benchmark::DoNotOptimize(brivel::agent::resolveGitRoot(tree.cwd.string()));
}
BENCHMARK(BM_GitRootLookup)->Unit(benchmark::kMillisecond);

}  // namespace resources_bench
