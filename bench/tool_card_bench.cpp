// Cost of measuring one finished tool card whose output is N bytes of 80-column lines, with an
// empty layout cache each time (a card met for the first time, or after the width changed), and
// for comparison the cost of laying the whole output out, which the card no longer does; of
// measuring a card whose header target is a path of 100 KB, ASCII or ideographs between
// control characters, beside one measure of the whole target, the least the header spent
// before it measured only what it can show; of painting an edit card whose line is N bytes
// long, as each scroll step repaints it, beside drawing each whole line, as the card did; and
// of painting one whose two lines are each a megabyte of one shape (code, text after NULs,
// right-to-left strings, ideographs, emoji, characters that draw nothing, short runs of both
// directions; the shape is the argument).
// Runs offscreen; the size is the argument.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>

#include "chat/cards/tool_row_layout.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/engine_text.hpp"
#include "chat/text/qt_font.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "chat/view/tool_item_view.hpp"

namespace tool_card_bench {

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

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// Argument 0: an ASCII path; 1: ideographs between control characters.
std::string longPath(int64_t kind) {
  return repeated(kind == 0 ? std::string_view("segment/") : std::string_view("\u4E2D\x01"),
                  100'000);
}

void measureLongHeaderTarget(benchmark::State& state) {
  std::string json = R"({"path":")";
  for (const char character : longPath(state.range(0))) {
    json += character == '\x01' ? std::string("\\u0001") : std::string(1, character);
  }
  chat::ChatToolActivity activity;
  activity.id = chat::ChatActivityID("bench");
  activity.name = "read";
  activity.arguments = json + R"("})";
  activity.result = "x";
  activity.state = chat::ChatToolState::succeeded();
  {
    chat::TextLayoutCache cache;
    const auto card = chat::ToolRowLayout::measure(activity, false, kWidth, cache).content;
    if (!card.headerTargetLayout || !card.target || card.target->size() < 100'000) {
      state.SkipWithError("the header has no long target");
      return;
    }
  }
  for (auto _ : state) {
    chat::TextLayoutCache cache;
    benchmark::DoNotOptimize(chat::ToolRowLayout::measure(activity, false, kWidth, cache));
  }
}
BENCHMARK(measureLongHeaderTarget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void measureWholeHeaderTarget(benchmark::State& state) {
  const auto path = longPath(state.range(0));
  const auto font = chat::ChatTheme::Font::toolHeader();
  for (auto _ : state) benchmark::DoNotOptimize(chat::ToolRowLayout::measuredWidth(path, font));
}
BENCHMARK(measureWholeHeaderTarget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Paints an edit card that removes `line` and adds it again, one character longer, as a scroll
// step repaints it.
void paintEditCard(benchmark::State& state, const char* path, const std::string& line) {
  chat::ChatToolActivity activity;
  activity.id = chat::ChatActivityID("bench");
  activity.name = "edit";
  activity.arguments = std::string(R"({"path":")") + path + R"("})";
  activity.result = "-1 " + line + "\n+1 " + line + "x\n";
  activity.state = chat::ChatToolState::succeeded();
  chat::TextLayoutCache cache;
  auto measured = chat::ToolRowLayout::measure(activity, true, kWidth, cache);
  if (!measured.content.body || !measured.content.body->editDiffIf()) {
    state.SkipWithError("the card shows no diff");
    return;
  }
  chat::ToolItemView view;
  view.resize(static_cast<int>(kWidth) + 40, static_cast<int>(std::ceil(measured.height)));
  view.bind(std::make_shared<const chat::ChatRowSnapshot>(chat::ChatRowSnapshot{
      chat::ChatRowID("tool-bench"), std::move(measured.content), measured.height, {}}));
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}

// An edit of a minified file: one line of N bytes removed and added again.
void paintEditCardOfLongLine(benchmark::State& state) {
  paintEditCard(state, "dist/app.min.js",
                repeated(R"({"key":[1,2,3]},)", static_cast<std::size_t>(state.range(0))));
}
// Right-to-left words of two letters and a space, from a table of letters two bytes each.
std::string rightToLeftWords(std::string_view letters, std::size_t bytes) {
  const auto count = letters.size() / 2;
  std::string text;
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    text += letters.substr(word % count * 2, 2);
    text += letters.substr(word / count % count * 2, 2);
    text += ' ';
  }
  return text;
}

// A line of about a megabyte of each shape a diff row can take: 0 minified code, 1 text after a
// run of NULs, 2 a string of Hebrew words in code, 3 code with Arabic strings, 4 ideographs,
// 5 emoji sequences, 6 text after zero-width spaces and byte order marks, 7 text after
// alternating direction marks, 8 short runs of both directions, 9 text after joiners, soft
// hyphens and tags, 10 text after a letter under a megabyte of marks.
std::string lineOfShape(int64_t shape) {
  constexpr std::size_t kBytes = 1'000'000;
  constexpr std::string_view kHebrew =
      "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DB\u05DC\u05DE\u05E0";
  constexpr std::string_view kArabic =
      "\u0628\u062A\u062B\u062C\u062D\u062E\u0633\u0634\u0635\u0636\u0637\u0638\u0639\u063A";
  switch (shape) {
    case 1:
      return std::string(kBytes, '\0') + "text after the padding";
    case 2:
      return "msg = \"" + rightToLeftWords(kHebrew, kBytes) + "\";";
    case 3:
      return repeated("x = \"" + rightToLeftWords(kArabic, 20) + "\"; ", kBytes);
    case 4:
      return repeated("\u4E2D\u6587\u5B57\u7B26", kBytes);
    case 5:
      return repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD ", kBytes);
    case 6:
      return repeated("\u200B\uFEFF", kBytes) + "text after the marks";
    case 7:
      return repeated("\u200E\u200F", kBytes) + "text after the marks";
    case 8:
      return repeated("ab \u05D0\u05D1 ", kBytes);
    case 9:
      return repeated("\u200D\u00AD\U000E0041", kBytes) + "text after the marks";
    case 10:
      return "a" + repeated("\u0301", kBytes) + "text after the marks";
    default:
      return repeated(R"({"key":[1,2,3]},)", kBytes);
  }
}

// An edit card of two rows of one shape.
void paintEditCardOfEachShape(benchmark::State& state) {
  paintEditCard(state, "src/strings.js", lineOfShape(state.range(0)));
}

// Both rows of that card drawn whole, their text prepared as the renderer prepares it.
void drawWholeLines(benchmark::State& state) {
  const auto line = repeated(R"({"key":[1,2,3]},)", static_cast<std::size_t>(state.range(0)));
  QImage image(static_cast<int>(kWidth) + 40, 60, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setFont(chat::qtFont(chat::ChatTheme::Font::toolDiff()));
  for (auto _ : state) {
    for (const double y : {20.0, 40.0}) {
      const auto string = QString::fromStdString(line);
      const auto prepared = chat::engineText({reinterpret_cast<const char16_t*>(string.utf16()),
                                              static_cast<std::size_t>(string.size())});
      painter.drawText(QPointF(30, y), QString(reinterpret_cast<const QChar*>(prepared.data()),
                                               static_cast<qsizetype>(prepared.size())));
    }
  }
}

BENCHMARK(paintEditCardOfLongLine)
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paintEditCardOfEachShape)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(drawWholeLines)
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace tool_card_bench
