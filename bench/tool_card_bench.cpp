// Cost of measuring one finished tool card whose output is N bytes of 80-column lines, with an
// empty layout cache each time (a card met for the first time, or after the width changed), and
// for comparison the cost of laying the whole output out, which the card no longer does.
// Runs offscreen; the output size is the argument.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <string>

#include "chat/cards/tool_row_layout.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "offscreen_benchmarks.hpp"

namespace {

using namespace brivel;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr double kWidth = 760;

std::string output(std::size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    auto row = "[" + std::to_string(line) + "] compiling module";
    row.resize(79, '.');
    text += row + "\n";
  }
  return text;
}

chat::ChatToolActivity finishedCall(std::size_t bytes) {
  chat::ChatToolActivity activity;
  activity.id = chat::ChatActivityID("bench");
  activity.name = "bash";
  activity.arguments = R"({"command":"make -j8 all"})";
  activity.result = output(bytes);
  activity.state = chat::ChatToolState::succeeded();
  return activity;
}

void measureFinishedCard(benchmark::State& state) {
  const auto activity = finishedCall(static_cast<std::size_t>(state.range(0)));
  {
    chat::TextLayoutCache cache;
    const auto card = chat::ToolRowLayout::measure(activity, true, kWidth, cache).content;
    if (!card.isBodyTruncated || card.cardHeight != 346) {
      state.SkipWithError("the card was not cut at its preview");
      return;
    }
  }
  for (auto _ : state) {
    chat::TextLayoutCache cache;
    benchmark::DoNotOptimize(chat::ToolRowLayout::measure(activity, true, kWidth, cache));
  }
}
BENCHMARK(measureFinishedCard)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

void layoutWholeOutput(benchmark::State& state) {
  const auto string = std::make_shared<const chat::AttributedString>(
      chat::toUtf16(output(static_cast<std::size_t>(state.range(0)))),
      chat::TextAttributes{.font = chat::ChatTheme::Font::toolOutput(),
                           .paragraphStyle = chat::ChatTheme::Typography::compactOutput()});
  for (auto _ : state) benchmark::DoNotOptimize(chat::TextLayout(string, kWidth - 18));
}
BENCHMARK(layoutWholeOutput)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return brivel::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
