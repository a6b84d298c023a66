// How much the canonical-equivalence comparison of engine texts costs next to a plain byte
// comparison: identifiers (ASCII UUIDs) take the fast path, other texts are normalised.

#include <string>

#include <benchmark/benchmark.h>

#include "platform/unicode_text.hpp"

namespace text_equality_bench {

using brivel::platform::textEquals;
using brivel::platform::textHash;

// Two separately allocated equal UUIDs, so no comparison can short-cut on identical pointers.
const std::string kUuidLeft = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kUuidRight = std::string("0f8fad5b-d9cb-469f-a165-") + "70867728950e";
const std::string kUuidOther = "0f8fad5b-d9cb-469f-a165-70867728950f";

// The same words with composed and with decomposed accents, repeated to `words` words.
std::string accentedText(bool isComposed, int words) {
  const std::string word = isComposed ? "caf\u00e9 na\u00efve r\u00e9sum\u00e9 "
                                      : "cafe\u0301 nai\u0308ve re\u0301sume\u0301 ";
  std::string text;
  for (int index = 0; index < words; ++index) text += word;
  return text;
}

// A benchmark never times a broken path.
void check(bool isCorrect, benchmark::State& state) {
  if (!isCorrect) state.SkipWithError("wrong result");
}

void BM_StdStringEqualsUuid(benchmark::State& state) {
  check(kUuidLeft == kUuidRight, state);
  for (auto _ : state) benchmark::DoNotOptimize(kUuidLeft == kUuidRight);
}
BENCHMARK(BM_StdStringEqualsUuid);

void BM_TextEqualsUuid(benchmark::State& state) {
  check(textEquals(kUuidLeft, kUuidRight), state);
  for (auto _ : state) benchmark::DoNotOptimize(textEquals(kUuidLeft, kUuidRight));
}
BENCHMARK(BM_TextEqualsUuid);

void BM_StdStringUnequalUuid(benchmark::State& state) {
  check(kUuidLeft != kUuidOther, state);
  for (auto _ : state) benchmark::DoNotOptimize(kUuidLeft == kUuidOther);
}
BENCHMARK(BM_StdStringUnequalUuid);

void BM_TextEqualsUnequalUuid(benchmark::State& state) {
  check(!textEquals(kUuidLeft, kUuidOther), state);
  for (auto _ : state) benchmark::DoNotOptimize(textEquals(kUuidLeft, kUuidOther));
}
BENCHMARK(BM_TextEqualsUnequalUuid);

void BM_TextHashUuid(benchmark::State& state) {
  check(textHash(kUuidLeft) == textHash(kUuidRight), state);
  for (auto _ : state) benchmark::DoNotOptimize(textHash(kUuidLeft));
}
BENCHMARK(BM_TextHashUuid);

// Non-ASCII texts that are byte-equal: still settled without normalising.
void BM_TextEqualsIdenticalNonAscii(benchmark::State& state) {
  const auto left = accentedText(true, static_cast<int>(state.range(0)));
  const auto right = accentedText(true, static_cast<int>(state.range(0)));
  check(textEquals(left, right), state);
  for (auto _ : state) benchmark::DoNotOptimize(textEquals(left, right));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(left.size()));
}
BENCHMARK(BM_TextEqualsIdenticalNonAscii)->Arg(1)->Arg(100);

// Composed against decomposed: both sides are normalised.
void BM_TextEqualsComposedVsDecomposed(benchmark::State& state) {
  const auto left = accentedText(true, static_cast<int>(state.range(0)));
  const auto right = accentedText(false, static_cast<int>(state.range(0)));
  check(textEquals(left, right), state);
  for (auto _ : state) benchmark::DoNotOptimize(textEquals(left, right));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(left.size()));
}
BENCHMARK(BM_TextEqualsComposedVsDecomposed)->Arg(1)->Arg(100);

}  // namespace text_equality_bench
