// The start of a confined `true` beside an unconfined one, for each mechanism this machine
// offers: what confinement adds to every command a session runs. The second argument is how
// many MiB of written memory the process holds, as the app does: starting a child must not
// cost more in a larger process. Then the first command of a session under bubblewrap, which
// starts the sandbox: its mounts grow with the entries of the folders where a secret location
// is missing (the home folder's, with HOME set to a large one to see it). Under Landlock, where
// a command has a mount namespace of its own, every command's start grows with them too: each
// binds them again (about 5 ms more for a home folder of 100 entries and a ~/.config of 80,
// about 40 ms at 1,000, on a loaded machine), and the launcher that leads its PID namespace
// starts with it. With BRIVEL_SANDBOX_WITHOUT_NAMESPACES set, the Landlock rows start each
// command as where no namespaces can be made, with the guard that ends it with the app (see
// AppLifeline).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"

namespace confined_command_bench {

using brivel::agent::CommandConfinement;
using brivel::agent::ConfinementMechanism;
using brivel::agent::PosixExecutionEnv;
using brivel::agent::PosixExecutionEnvSettings;

// Whether this machine offers `mechanism`; the benchmark is skipped with the reason if not.
bool isAvailable(ConfinementMechanism mechanism, benchmark::State& state) {
  const auto available = CommandConfinement::availableMechanisms();
  if (std::find(available.begin(), available.end(), mechanism) != available.end()) return true;
  state.SkipWithError((std::string(toString(mechanism)) + " is not available").c_str());
  return false;
}

// A fresh folder beside the benchmark to run in; nothing (and the benchmark skipped) if none.
std::optional<std::string> makeWorkspace(benchmark::State& state) {
  std::string workspace = (std::filesystem::current_path() / "confined-bench-XXXXXX").string();
  if (::mkdtemp(workspace.data()) != nullptr) return workspace;
  state.SkipWithError("no workspace");
  return std::nullopt;
}

// First argument -1: unconfined; otherwise the ConfinementMechanism's value.
void runTrue(benchmark::State& state) {
  std::vector<char> heldMemory(static_cast<std::size_t>(state.range(1)) << 20, 1);
  benchmark::DoNotOptimize(heldMemory.data());
  std::optional<ConfinementMechanism> mechanism;
  if (state.range(0) >= 0) mechanism = static_cast<ConfinementMechanism>(state.range(0));
  if (mechanism && !isAvailable(*mechanism, state)) return;
  const auto workspace = makeWorkspace(state);
  if (!workspace) return;
  PosixExecutionEnvSettings settings;
  settings.confineCommands = mechanism.has_value();
  settings.confinementMechanism = mechanism;
  const PosixExecutionEnv env(*workspace, settings);
  if (env.exec("true", {}, nullptr).exitCode != 0) {
    state.SkipWithError("`true` failed");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(env.exec("true", {}, nullptr));
  }
  std::filesystem::remove_all(*workspace);
  state.SetLabel((mechanism ? std::string(toString(*mechanism)) : "unconfined") + ", " +
                 std::to_string(state.range(1)) + " MiB held");
}

BENCHMARK(runTrue)
    ->ArgsProduct({{-1, static_cast<int>(ConfinementMechanism::bubblewrap),
                    static_cast<int>(ConfinementMechanism::landlock)},
                   {0, 512}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A fresh environment each time, so each `true` starts a sandbox of its own.
void startBubblewrapSandbox(benchmark::State& state) {
  if (!isAvailable(ConfinementMechanism::bubblewrap, state)) return;
  const auto workspace = makeWorkspace(state);
  if (!workspace) return;
  PosixExecutionEnvSettings settings;
  settings.confineCommands = true;
  settings.confinementMechanism = ConfinementMechanism::bubblewrap;
  for (auto _ : state) {
    const PosixExecutionEnv env(*workspace, settings);
    if (env.exec("true", {}, nullptr).exitCode != 0) {
      state.SkipWithError("`true` failed");
      break;
    }
  }
  std::filesystem::remove_all(*workspace);
}

BENCHMARK(startBubblewrapSandbox)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace confined_command_bench
