/*
 * Times generateEditDiff on texts that differ in one middle line, after an untimed call has
 * checked the result.
 */
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/tools/edit_diff.hpp"

namespace edit_diff_bench {

// A file of `lines` numbered lines and the same file with its middle line replaced.
std::pair<std::string, std::string> makeEdit(int64_t lines) {
  std::string oldText;
  for (int64_t i = 1; i <= lines; ++i) oldText += "    let value" + std::to_string(i) + " = 0;\n";
  auto newText = oldText;
  // The number's fixed surroundings make the match exact: 1,000 lines give value500. Fewer than
  // two lines give value0, which is absent, so replace would throw.
  const auto middle = "    let value" + std::to_string(lines / 2) + " = 0;\n";
  newText.replace(newText.find(middle), middle.size(), "    let changed = 1;\n");
  return {oldText, newText};
}

void oneChangedLine(benchmark::State& state) {
  const auto [oldText, newText] = makeEdit(state.range(0));
  // Neither input contains a plus sign, so one found here comes from the diff itself.
  if (brivel::agent::generateEditDiff(oldText, newText).find("+") == std::string::npos) {
    state.SkipWithError("diff lost the changed line");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(brivel::agent::generateEditDiff(oldText, newText));
  }
}
BENCHMARK(oneChangedLine)->Arg(1'000)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace edit_diff_bench
