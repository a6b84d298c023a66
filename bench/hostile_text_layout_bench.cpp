// Layout of hostile texts a reply, a tool's output or a title can carry: long runs of emoji
// joined by zero-width joiners (one user-perceived character without end, or thousands of family
// emoji one after another) and a script no installed font covers. Runs offscreen; the emoji
// count is the argument.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <string>

#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout.hpp"
#include "offscreen_benchmarks.hpp"

namespace {

using brivel::chat::AttributedString;
using brivel::chat::TextAttributes;
using brivel::chat::TextLayout;

constexpr double kWidth = 700;

std::shared_ptr<const AttributedString> repeated(std::u16string_view piece, std::int64_t count) {
  std::u16string text;
  for (std::int64_t i = 0; i < count; ++i) text += piece;
  return std::make_shared<const AttributedString>(
      text, TextAttributes{.paragraphStyle = brivel::chat::ChatTheme::Typography::body()});
}

void layOut(benchmark::State& state, std::u16string_view piece) {
  const auto text = repeated(piece, state.range(0));
  // Checked once before timing: the lines stay within the column.
  const TextLayout checked(text, kWidth);
  for (const auto& line : checked.lines()) {
    if (line.width > kWidth) state.SkipWithError("a line runs past the column");
  }
  for (auto _ : state) benchmark::DoNotOptimize(TextLayout(text, kWidth));
  state.counters["lines"] = static_cast<double>(checked.lines().size());
}

// "😀" and a joiner, again and again: one user-perceived character the font has no glyph for.
void BM_JoinedSmileys(benchmark::State& state) { layOut(state, u"\U0001F600\u200D"); }
BENCHMARK(BM_JoinedSmileys)->Arg(80)->Arg(3'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Family emoji (four people joined into one glyph) one after another.
void BM_FamilyEmoji(benchmark::State& state) {
  layOut(state, u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
}
BENCHMARK(BM_FamilyEmoji)->Arg(3'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Thaana, which no font here covers for the engine: drawn as boxes.
void BM_UncoveredScript(benchmark::State& state) { layOut(state, u"\u0780\u0781 "); }
BENCHMARK(BM_UncoveredScript)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brivel::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
