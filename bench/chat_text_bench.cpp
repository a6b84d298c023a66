// Costs of the transcript's text stack: markdown to attributed text, layout, the layout cache,
// streaming growth, drawing, and the pointer over a text row. Runs offscreen; sizes are in the
// benchmark names.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chat/markdown/markdown_renderer.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/text_item_view.hpp"
#include "chat/view/text_layout_painter.hpp"

namespace chat_text_bench {

using brivel::chat::MarkdownRenderer;
using brivel::chat::TextLayout;
using brivel::chat::TextLayoutCache;

constexpr double kWidth = 700;

// About 10 KB: prose, two code blocks, a 10 x 20 table and many code spans.
std::string englishMessage() {
  std::string text = "# Findings\n\n";
  for (int i = 0; i < 12; ++i) {
    text += "The function `parseHeader` reads the **first line** of the reply and hands the rest to "
            "`Decoder::feed`, which keeps *partial* frames until the `boundary` arrives; see "
            "https://example.org/docs for the wire format.\n\n";
  }
  text += "```cpp\n";
  for (int i = 0; i < 20; ++i) text += "auto value" + std::to_string(i) + " = decoder.feed(chunk);\n";
  text += "```\n\n| column | a | b | c | d | e | f | g | h | i |\n|---|---|---|---|---|---|---|---|---|---|\n";
  for (int row = 0; row < 20; ++row) {
    text += "| row " + std::to_string(row);
    for (int column = 0; column < 9; ++column) text += " | " + std::to_string(row * column);
    text += " |\n";
  }
  text += "\n```\nmake test JOBS=4\nctest -R chat\n```\n\n";
  while (text.size() < 10'000) text += "- item with `code` and text\n";
  return text;
}

// The same message with every list item and code span different, as in most replies: no
// paragraph repeats for a cache to share, and each code span's ink box is measured anew.
std::string distinctEnglishMessage() {
  auto text = englishMessage();
  text.resize(text.find("- item"));
  for (int i = 0; text.size() < 10'000; ++i) {
    text += "- item " + std::to_string(i) + " with `code" + std::to_string(i) + "` and text\n";
  }
  return text;
}

std::string mixedScriptsMessage() {
  std::string text;
  while (text.size() < 10'000) {
    text += "English prose with `code`. 中文的段落，包含标点符号和数字 123。 Ελληνικά κείμενα. "
            "Русский текст для проверки. العربية نص قصير. 日本語のテキスト。 emoji 😀🎉👍\n\n";
  }
  return text;
}

void checkRendered(const brivel::chat::MarkdownRenderResult& result) {
  if (result.attributedString->isEmpty()) std::abort();
}

void BM_Render(benchmark::State& state, const std::string& message) {
  checkRendered(MarkdownRenderer::renderWithEntities(message, kWidth));
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownRenderer::renderWithEntities(message, kWidth));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

void BM_Layout(benchmark::State& state, const std::string& message) {
  const auto rendered = MarkdownRenderer::renderWithEntities(message, kWidth);
  if (TextLayout(rendered.attributedString, kWidth).lines().empty()) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(TextLayout(rendered.attributedString, kWidth));
}

void BM_RenderAndLayout(benchmark::State& state, const std::string& message) {
  for (auto _ : state) {
    const auto rendered = MarkdownRenderer::renderWithEntities(message, kWidth);
    benchmark::DoNotOptimize(TextLayout(rendered.attributedString, kWidth));
  }
}

BENCHMARK_CAPTURE(BM_Render, english_10KB, englishMessage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Layout, english_10KB, englishMessage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayout, english_10KB, englishMessage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayout, english_10KB_distinct, distinctEnglishMessage())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, mixed_10KB, mixedScriptsMessage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Layout, mixed_10KB, mixedScriptsMessage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndLayout, mixed_10KB, mixedScriptsMessage())->Unit(benchmark::kMillisecond);

// A message over 1 MiB is shown as plain text: rendering and layout of the whole of it.
void BM_PlainTextMebibyte(benchmark::State& state) {
  std::string text;
  while (text.size() <= (1u << 20)) text += "A long log line of plain output, number " + std::to_string(text.size()) + ".\n";
  for (auto _ : state) {
    const auto rendered = MarkdownRenderer::renderWithEntities(text, kWidth);
    benchmark::DoNotOptimize(TextLayout(rendered.attributedString, kWidth));
  }
}
BENCHMARK(BM_PlainTextMebibyte)->Unit(benchmark::kMillisecond);

// Inputs just under the parser guard's limits, where the parser's cost grows fastest.
void BM_HostileInput(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownRenderer::renderWithEntities(text, kWidth));
}
std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}
BENCHMARK_CAPTURE(BM_HostileInput, brackets, repeated("[", 9'999))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileInput, unclosed_links, repeated("[a](b", 4'999))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileInput, emphasis, repeated("*a_", 4'999))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileInput, wide_table, repeated("a|", 250) + "\n" + repeated("-|", 250) + "\n" + repeated("x|", 250))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileInput, nested_quotes, repeated("> ", 50'000) + "a")->Unit(benchmark::kMillisecond);

void BM_CacheHit(benchmark::State& state) {
  TextLayoutCache cache;
  const auto rendered = MarkdownRenderer::renderWithEntities(englishMessage(), kWidth);
  (void)cache.get(rendered.attributedString, kWidth);
  for (auto _ : state) benchmark::DoNotOptimize(cache.get(rendered.attributedString, kWidth));
  if (cache.missCount() != 1) std::abort();
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

// A 50 KB reply arriving in 5,000 deltas: each delta renders the grown message and lays it out
// through the cache, whose paragraph cache re-lays out only the changed paragraphs.
void BM_StreamingDeltas(benchmark::State& state) {
  std::string reply;
  while (reply.size() < 50'000) reply += mixedScriptsMessage().substr(0, 400) + englishMessage().substr(0, 600);
  reply.resize(50'000);
  const std::size_t deltas = 5'000;
  const std::size_t step = reply.size() / deltas;
  std::vector<double> layoutMicros;
  for (auto _ : state) {
    TextLayoutCache cache;
    layoutMicros.clear();
    for (std::size_t i = 1; i <= deltas; ++i) {
      const auto rendered = MarkdownRenderer::renderWithEntities(std::string_view(reply).substr(0, i * step), kWidth);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(cache.get(rendered.attributedString, kWidth));
      layoutMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(layoutMicros.begin(), layoutMicros.end());
  state.counters["layout_p50_us"] = layoutMicros[layoutMicros.size() / 2];
  state.counters["layout_p95_us"] = layoutMicros[layoutMicros.size() * 95 / 100];
  state.counters["layout_max_us"] = layoutMicros.back();
}
BENCHMARK(BM_StreamingDeltas)->Unit(benchmark::kMillisecond)->Iterations(1);

// Drawing one screen of 40 lines from glyph records on the GUI thread.
void BM_DrawScreen(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + " of a reply with `code` and **bold** words.\n\n";
  const auto rendered = MarkdownRenderer::renderWithEntities(text, kWidth);
  const TextLayout layout(rendered.attributedString, kWidth);
  if (layout.lines().size() != 40) std::abort();
  QImage image(760, static_cast<int>(layout.size().height), QImage::Format_ARGB32_Premultiplied);
  brivel::chat::TextLayoutPainter painter;
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter qPainter(&image);
    painter.draw(qPainter, layout, {0, 0}, Qt::black);
  }
}
BENCHMARK(BM_DrawScreen)->Unit(benchmark::kMicrosecond);

// A reply of one-letter lines ended by a lone carriage return (a megabyte of them is half a
// million lines) in its row view, which is as tall as the text and shows a screen of it. Each
// pointer event should cost about the same whatever the count of lines.
class ShortLinesRow {
 public:
  static constexpr int kScreenHeight = 900;

  explicit ShortLinesRow(std::int64_t lineCount) {
    std::string text;
    for (std::int64_t i = 0; i < lineCount; ++i) text += "a\r";
    auto rendered = MarkdownRenderer::renderLiteral(text);
    TextLayout layout(rendered.attributedString, kWidth);
    if (static_cast<std::int64_t>(layout.lines().size()) != lineCount) std::abort();
    content_ = brivel::chat::TextContent{brivel::chat::ChatRole::assistant, std::move(text),
                                         std::move(rendered.attributedString), std::move(layout),
                                         {}, {}};
    view_.resize(static_cast<int>(kWidth) + 60,
                 static_cast<int>(content_.textLayout.size().height) + 20);
    view_.bind(content_, "row", std::nullopt);
  }

  brivel::chat::TextItemView& view() { return view_; }
  // The middle of the first letter of the `n`th line, cycling through the screen that shows the
  // middle of the text.
  [[nodiscard]] QPointF linePoint(std::int64_t n) const {
    const auto& lines = content_.textLayout.lines();
    const auto& line = lines[lines.size() / 2 + static_cast<std::size_t>(n % 40)];
    const auto frame = view_.textRenderFrame();
    return {frame.x + line.origin.x + 2, frame.y + line.origin.y + line.height() / 2};
  }
  // The screen around the middle of the text, in the view's coordinates.
  [[nodiscard]] QRect screen() const {
    const int top = static_cast<int>(linePoint(0).y()) - kScreenHeight / 2;
    return {0, top, view_.width(), kScreenHeight};
  }

 private:
  brivel::chat::TextContent content_;
  brivel::chat::TextItemView view_;
};

void sendMouse(QWidget& widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
  QMouseEvent event(type, point, widget.mapToGlobal(point),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
  QApplication::sendEvent(&widget, &event);
}

// The pointer moving over the text: the view finds whether a text cursor shows.
void BM_HoverOverShortLines(benchmark::State& state) {
  ShortLinesRow row(state.range(0));
  std::int64_t n = 0;
  for (auto _ : state) sendMouse(row.view(), QEvent::MouseMove, row.linePoint(n++), Qt::NoButton);
  if (row.view().cursor().shape() != Qt::IBeamCursor)
    state.SkipWithError("no text cursor over text");
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HoverOverShortLines)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMicrosecond);

// A click, as the list view asks about it: whether the press may start a selection, the link
// under it, and the empty selection of a press and release in one place.
void BM_ClickOnShortLines(benchmark::State& state) {
  ShortLinesRow row(state.range(0));
  auto& view = row.view();
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto point = row.linePoint(n++);
    if (!view.canStartSelection(point) || view.hit(point) || view.selectionRange(point, point)) {
      state.SkipWithError("a click on a letter that asks for nothing");
    }
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ClickOnShortLines)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMicrosecond);

// One step of a drag from the screen's first line: the selection to the pointer, and the screen
// painted with it.
void BM_DragSelectOverShortLines(benchmark::State& state) {
  ShortLinesRow row(state.range(0));
  auto& view = row.view();
  const auto screen = row.screen();
  QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
  const auto from = row.linePoint(0);
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto to = row.linePoint(1 + n++ % 39);
    sendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    view.setSelection(view.selectionRange(from, to));
    view.render(&image, {}, QRegion(screen));
  }
  if (!view.selectedText()) state.SkipWithError("the drag selected nothing");
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DragSelectOverShortLines)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMicrosecond);

// A screen of a reply with a code span on every one of its lines, painted: the ornaments off
// the screen should cost next to nothing.
void BM_PaintScreenOfCodeSpans(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "`a` b\n\n";
  auto rendered = MarkdownRenderer::renderWithEntities(text, kWidth);
  const brivel::chat::TextContent content{brivel::chat::ChatRole::assistant, text,
                                          rendered.attributedString,
                                          TextLayout(rendered.attributedString, kWidth), {}, {}};
  const auto decorations = content.textLayout.decorations().size();
  if (static_cast<std::int64_t>(decorations) != state.range(0)) std::abort();
  brivel::chat::TextItemView view;
  view.resize(static_cast<int>(kWidth) + 60,
              static_cast<int>(content.textLayout.size().height) + 20);
  view.bind(content, "row", std::nullopt);
  const QRect screen(0, view.height() / 2, view.width(), ShortLinesRow::kScreenHeight);
  QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) view.render(&image, {}, QRegion(screen));
  state.counters["decorations"] = static_cast<double>(decorations);
}
BENCHMARK(BM_PaintScreenOfCodeSpans)->Arg(1'000)->Arg(60'000)->Unit(benchmark::kMicrosecond);

}  // namespace chat_text_bench
