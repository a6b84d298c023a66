// Layout of hostile texts a reply, a tool's output or a title can carry: long runs of emoji
// joined by zero-width joiners (one user-perceived character without end, or thousands of family
// emoji one after another), a script no installed font covers, a letter under a long run of
// marks, selectors or bidi controls, jamo or conjuncts joined without end, and lines ended by a
// lone carriage return. Runs offscreen; the count of repeated pieces is the argument.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout.hpp"

namespace hostile_text_layout_bench {

using brivel::chat::AttributedString;
using brivel::chat::TextAttributes;
using brivel::chat::TextLayout;

constexpr double kWidth = 700;

std::shared_ptr<const AttributedString> repeated(std::u16string_view piece, std::int64_t count,
                                                 std::u16string_view head = {}) {
  std::u16string text(head);
  for (std::int64_t i = 0; i < count; ++i) text += piece;
  return std::make_shared<const AttributedString>(
      text, TextAttributes{.paragraphStyle = brivel::chat::ChatTheme::Typography::body()});
}

void layOut(benchmark::State& state, std::u16string_view piece, std::u16string_view head = {}) {
  const auto text = repeated(piece, state.range(0), head);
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

// A letter under marks, presentation selectors or bidi controls, each run one character for the
// engine, or as many of them as it has controls.
void BM_MarkedLetter(benchmark::State& state) { layOut(state, u"\u0301", u"a"); }
BENCHMARK(BM_MarkedLetter)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SelectedLetter(benchmark::State& state) { layOut(state, u"\uFE0F", u"a"); }
BENCHMARK(BM_SelectedLetter)->Arg(1'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

void BM_BidiControlledLetter(benchmark::State& state) { layOut(state, u"\u202E\u202C", u"a"); }
BENCHMARK(BM_BidiControlledLetter)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Leading jamo, which join into one syllable however many there are.
void BM_HangulJamo(benchmark::State& state) { layOut(state, u"\u1100"); }
BENCHMARK(BM_HangulJamo)->Arg(1'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

// Consonants joined by viramas: one conjunct for the shaper.
void BM_DevanagariConjunct(benchmark::State& state) { layOut(state, u"\u0915\u094D"); }
BENCHMARK(BM_DevanagariConjunct)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One megabyte of one-letter lines, ended by a lone carriage return and by a line feed.
void BM_CarriageReturnLines(benchmark::State& state) { layOut(state, u"a\r"); }
BENCHMARK(BM_CarriageReturnLines)->Arg(1'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_LineFeedLines(benchmark::State& state) { layOut(state, u"a\n"); }
BENCHMARK(BM_LineFeedLines)->Arg(1'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace hostile_text_layout_bench
