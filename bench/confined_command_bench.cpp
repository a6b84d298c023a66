// The start of a confined `true` beside an unconfined one, for each mechanism this machine
// offers: what confinement adds to every command a session runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"

namespace {

using brivel::agent::CommandConfinement;
using brivel::agent::ConfinementMechanism;
using brivel::agent::PosixExecutionEnv;
using brivel::agent::PosixExecutionEnvSettings;

// -1: unconfined; otherwise the ConfinementMechanism's value.
void runTrue(benchmark::State& state) {
  std::optional<ConfinementMechanism> mechanism;
  if (state.range(0) >= 0) mechanism = static_cast<ConfinementMechanism>(state.range(0));
  if (mechanism) {
    const auto available = CommandConfinement::availableMechanisms();
    if (std::find(available.begin(), available.end(), *mechanism) == available.end()) {
      state.SkipWithError((std::string(toString(*mechanism)) + " is not available").c_str());
      return;
    }
  }
  std::string workspace = (std::filesystem::current_path() / "confined-bench-XXXXXX").string();
  if (::mkdtemp(workspace.data()) == nullptr) {
    state.SkipWithError("no workspace");
    return;
  }
  PosixExecutionEnvSettings settings;
  settings.confineCommands = mechanism.has_value();
  settings.confinementMechanism = mechanism;
  const PosixExecutionEnv env(workspace, settings);
  if (env.exec("true", {}, nullptr).exitCode != 0) {
    state.SkipWithError("`true` failed");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(env.exec("true", {}, nullptr));
  }
  std::filesystem::remove_all(workspace);
  state.SetLabel(mechanism ? std::string(toString(*mechanism)) : "unconfined");
}

BENCHMARK(runTrue)
    ->Arg(-1)
    ->Arg(static_cast<int>(ConfinementMechanism::bubblewrap))
    ->Arg(static_cast<int>(ConfinementMechanism::landlock))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
