// Markdown render and layout of inputs up to the 1 MiB guard, shaped where the parser or the
// renderer costs most: each at the guard's limit that it still passes, and the shapes the guard
// sends to plain text. Prints the time of both and of rendering alone, the rendered units per
// input byte and the peak growth of the resident set for each. Runs offscreen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "chat/markdown/markdown_input_guard.hpp"
#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/markdown/markdown_renderer.hpp"
#include "chat/markdown/text_row_layout.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "peak_resident.hpp"

namespace markdown_guard_bench {

using brivel::chat::MarkdownInputGuard;
using brivel::chat::MarkdownRenderer;
using brivel::chat::TextLayout;

constexpr double kWidth = 700;

std::string repeated(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::strtod(line.c_str() + field.size() + 1, nullptr);
  }
  return 0;
}

void BM_RenderAndLayoutAtLimits(benchmark::State& state, const std::string& text) {
  if (text.size() > MarkdownInputGuard::kMaxMarkdownBytes) std::abort();
  double peakGrowthMiB = 0;
  double units = 0;
  double renderMs = 0;
  for (auto _ : state) {
    brivel::bench::resetPeakResident();
    const auto before = statusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const auto rendered = MarkdownRenderer::renderWithEntities(text, kWidth);
    renderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const TextLayout layout(rendered.attributedString, kWidth);
    if (layout.lines().empty()) std::abort();
    benchmark::DoNotOptimize(layout);
    peakGrowthMiB = std::max(peakGrowthMiB, (statusKiB("VmHWM") - before) / 1024);
    units = rendered.attributedString->length();
  }
  state.counters["input_kib"] = static_cast<double>(text.size()) / 1024;
  state.counters["units_per_byte"] = units / static_cast<double>(text.size());
  state.counters["peak_mib"] = peakGrowthMiB;
  state.counters["render_ms"] = renderMs;
  state.counters["parsed"] = MarkdownInputGuard::isSafeToParse(text) ? 1 : 0;
}

// Accepted at the limits: lazy lines under a quote deeper than the renderer's nesting limit,
// table rows and filled cells, emphasis per block, lines, and prose. Lines that each open 250
// list levels, once parsed at the limit, now go to plain text: each level is a list and an item.
const std::string kDeepLazyQuote =
    repeated("> ", 100) + "a\n" + repeated("a lazy line of prose that goes on in the quote\n", 19'000);
const std::string kDeepLinesOfLists = repeated(repeated("- ", 250) + "x\n\n", 990);
std::string tableRows() {
  std::string text = "| name | value | note |\n|---|--:|:-:|\n";
  for (int row = 0; row < 4'990; ++row) {
    const auto number = std::to_string(row);
    text += "| row " + number + " of the table | " + number + "000 | a note of some thirty characters " + number + " |\n";
  }
  return text;
}
const std::string kTableCells = repeated("|h", 20) + "|\n" + repeated("|-", 20) + "|\n" + repeated(repeated("|ab", 20) + "|\n", 2'250);
const std::string kEmphasisBlocks = repeated(repeated("*a", 4'999) + "\n\n", 49);
const std::string kShortLines = repeated("abc\n", 240'000);
const std::string kProse = repeated("A line of prose with *some* `code` and a [link](https://example.org).\n\n", 14'000);
// Sent to plain text.
const std::string kManyEmphasisBlocks = repeated(repeated("*a", 4'999) + "\n\n", 104);
const std::string kIssueDeepQuote = repeated("> ", 200) + "a\n" + repeated("b\n", 520'000);
const std::string kLoneCarriageReturn = "x\r" + repeated("> ", 64'000);
const std::string kWideDelimiterRows = repeated("| a |\n|-|-|\n", 20'000);
std::string tabNesting() {
  std::string text;
  for (std::size_t line = 0; line < 120; ++line) text += std::string(128 * line, '\t') + repeated("- ", 255) + "x\n";
  return text;
}

// The same text arriving in `deltas` equal deltas, each measured as the render engine measures a
// streaming row (render cache, layout cache), then sealed: the time of a delta over the stream,
// the total, and the peak growth of the resident set.
void BM_Streamed(benchmark::State& state, const std::string& text) {
  using brivel::chat::ChatRole;
  const auto deltas = static_cast<std::size_t>(state.range(0));
  const std::size_t step = (text.size() + deltas - 1) / deltas;
  std::vector<double> deltaMs;
  double peakGrowthMiB = 0;
  double totalMs = 0;
  for (auto _ : state) {
    brivel::chat::TextLayoutCache layouts;
    brivel::chat::MarkdownRenderCache renders;
    deltaMs.clear();
    brivel::bench::resetPeakResident();
    const auto before = statusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t end = step;; end += step) {
      const bool sealed = end >= text.size();
      const auto shown = std::string_view(text).substr(0, std::min(end, text.size()));
      const auto deltaStart = std::chrono::steady_clock::now();
      const auto row = brivel::chat::TextRowLayout::measure(
          ChatRole::assistant, shown, brivel::chat::TextContentStyle::body(), !sealed, kWidth,
          layouts, renders);
      benchmark::DoNotOptimize(row);
      deltaMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - deltaStart).count());
      if (sealed) break;
    }
    totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peakGrowthMiB = std::max(peakGrowthMiB, (statusKiB("VmHWM") - before) / 1024);
  }
  const auto last = deltaMs.back();
  std::sort(deltaMs.begin(), deltaMs.end());
  state.counters["delta_p50_ms"] = deltaMs[deltaMs.size() / 2];
  state.counters["delta_max_ms"] = deltaMs.back();
  state.counters["sealed_ms"] = last;
  state.counters["total_ms"] = totalMs;
  state.counters["peak_mib"] = peakGrowthMiB;
}

BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, deep_lazy_quote, kDeepLazyQuote)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, lines_of_250_levels, kDeepLinesOfLists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, table_rows, tableRows())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, table_cells, kTableCells)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, emphasis_blocks, kEmphasisBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, short_lines, kShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, prose, kProse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, plain_many_emphasis_blocks, kManyEmphasisBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, plain_deep_quote_lazy_lines, kIssueDeepQuote)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, plain_lone_carriage_return, kLoneCarriageReturn)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, plain_wide_delimiter_rows, kWideDelimiterRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayoutAtLimits, plain_tab_nesting, tabNesting())->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Streamed, plain_lines, repeated("b\n", 520'000))
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace markdown_guard_bench
