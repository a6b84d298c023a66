// What resolving a turn's resources costs: the skills of a git workspace with 100 skills at
// three levels (working directory, its parent, the repository top) and the global directory,
// and 50 prompt templates, read afresh as every turn does, git lookup included.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/resources/prompt_template_loader.hpp"
#include "agent/resources/skill_loader.hpp"

namespace {

namespace fs = std::filesystem;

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
    const fs::path levels[] = {cwd / ".brivel" / "skills", repo / "pkg" / ".agents" / "skills",
                               repo / ".brivel" / "skills", global / "skills"};
    for (int index = 0; index < 100; ++index) {
      const auto name = "skill-" + std::to_string(index);
      writeBenchFile(levels[index % 4] / name / "SKILL.md",
                     "---\ndescription: Does task " + name + "\n---\n" + std::string(2000, 'x'));
    }
    for (int index = 0; index < 50; ++index) {
      const auto dir = index % 2 == 0 ? cwd / ".brivel" / "prompts" : global / "prompts";
      writeBenchFile(dir / ("prompt-" + std::to_string(index) + ".md"),
                     "---\ndescription: Template\n---\nDo $1 with $ARGUMENTS\n");
    }
  }
  ~ResourceTree() { fs::remove_all(root); }
};

void BM_ResolveTurnResources(benchmark::State& state) {
  const ResourceTree tree;
  const auto check = brivel::agent::loadSkillsWithDiagnostics(tree.cwd.string(), tree.global);
  if (check.skills.size() != 100 || !check.diagnostics.empty()) {
    state.SkipWithError("the tree did not load as built");
    return;
  }
  for (auto _ : state) {
    auto skills = brivel::agent::loadSkillsWithDiagnostics(tree.cwd.string(), tree.global);
    auto templates =
        brivel::agent::loadPromptTemplatesWithDiagnostics(tree.cwd.string(), tree.global);
    benchmark::DoNotOptimize(skills);
    benchmark::DoNotOptimize(templates);
  }
}
BENCHMARK(BM_ResolveTurnResources)->Unit(benchmark::kMillisecond);

void BM_GitRootLookup(benchmark::State& state) {
  const ResourceTree tree;
  for (auto _ : state) benchmark::DoNotOptimize(brivel::agent::resolveGitRoot(tree.cwd.string()));
}
BENCHMARK(BM_GitRootLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
