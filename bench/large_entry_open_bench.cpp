// Reopening a stored session that holds entries of megabytes: from creating the app's live
// Session over the stored one (its history folded on its reader thread) and the transcript host
// over it, until the newest answer is on screen and the host has been painted into an image.
//
// Each shape stores two turns whose large entry is 4.2 MB, each followed by a short answer, the
// newest of which the timing waits for; the large entry just above it is on screen too. No two
// lines of an entry are alike. Shapes (argument): 0 prompts of 60-byte lines, 1 prompts of one
// line, 2 prompts of 10,000-byte lines, 3 prompts of 200-byte lines of emoji and right-to-left
// words, 4 replies of 60-byte lines, 5 tool outputs of 60-byte lines, 6 all of them in turns of
// their own (twelve large entries). Reported besides the whole: `started_ms`, until the live
// session has folded its history, which the app does before it makes the host, and
// `rows_at_paint`, the rows the list held (laid out) when the newest answer was painted.
//
// The CPU column counts every thread of the process, since reading and layout run off the GUI
// thread.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/qt_main_executor.hpp"
#include "chat/session/chat_host_view.hpp"
#include "stored_session.hpp"
#include "transcript_host_support.hpp"

namespace large_entry_open_bench {

using namespace brivel::agent;
namespace bench = brivel::bench;

constexpr std::size_t kLargeBytes = 4'200'000;

enum class Shape { shortLines, oneLine, longLines, emojiAndRTL, reply, toolOutput };
constexpr Shape kShapes[] = {Shape::shortLines,  Shape::oneLine, Shape::longLines,
                             Shape::emojiAndRTL, Shape::reply,   Shape::toolOutput};

// 4.2 MB of text in lines of about `lineBytes` bytes (one line for 0), each word taken from
// `words` by a pseudo-random walk and each line numbered, so that no two lines are alike (alike
// lines would come from the layout's paragraph cache, as a pasted file's do not).
std::string generated(const std::vector<std::string_view>& words, std::size_t lineBytes) {
  std::string text;
  text.reserve(kLargeBytes + 64);
  std::size_t lineStart = 0;
  uint32_t state = 12'345;
  int64_t line = 0;
  while (text.size() < kLargeBytes) {
    if (text.size() == lineStart) text += std::to_string(++line) + ": ";
    state = state * 1'664'525u + 1'013'904'223u;
    text += words[(state >> 16) % words.size()];
    text += ' ';
    if (lineBytes != 0 && text.size() - lineStart >= lineBytes) {
      text += '\n';
      lineStart = text.size();
    }
  }
  return text;
}

std::string largeText(Shape shape) {
  const std::vector<std::string_view> latin{"lorem", "ipsum",  "dolor", "sit",   "amet",
                                            "build", "failed", "at",    "line",  "warning:",
                                            "the",   "value",  "of",    "x",     "is",
                                            "null",  "retry",  "after", "0.25s", "(errno=11)"};
  const std::vector<std::string_view> mixed{"שלום", "עולם", "👩‍👩‍👧", "مرحبا", "بالعالم",
                                            "🇫🇷", "hello", "123", "😀", "אבג"};
  switch (shape) {
    case Shape::oneLine:
      return generated(latin, 0);
    case Shape::longLines:
      return generated(latin, 10'000);
    case Shape::emojiAndRTL:
      return generated(mixed, 200);
    default:
      return generated(latin, 60);
  }
}

// The events of one turn whose large entry has `shape`, answered by "Answer N:".
std::vector<AgentEvent> largeTurn(Shape shape, int64_t number) {
  const auto turn = TurnID("turn-" + std::to_string(number));
  const auto id = std::to_string(number);
  std::vector<AgentEvent> events;
  const auto answer = [&](const std::string& text) {
    return AgentEvent::contentCompleted(ContentCompleted{
        turn, ContentBlockID("answer-" + id), LLMCallID("call-" + id), AgentContent::text(text)});
  };
  if (shape == Shape::reply) {
    events.push_back(AgentEvent::prompted(
        Prompted{turn, "prompt-" + id, {AgentContent::text("Write out the whole log.")}}));
    events.push_back(AgentEvent::contentCompleted(
        ContentCompleted{turn, ContentBlockID("large-" + id), LLMCallID("call-" + id),
                         AgentContent::text(largeText(shape))}));
  } else if (shape == Shape::toolOutput) {
    events.push_back(AgentEvent::prompted(
        Prompted{turn, "prompt-" + id, {AgentContent::text("Print the log.")}}));
    const auto call = ToolCallID("tool-" + id);
    events.push_back(AgentEvent::toolCallCompleted(
        ToolCallCompleted{turn, call, LLMCallID("call-" + id), "bash",
                          JSONValue::object({{"command", "cat build.log"}})}));
    events.push_back(AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
        call, ToolCallResult::success({AgentContent::text(largeText(shape))})}));
  } else {
    events.push_back(AgentEvent::prompted(
        Prompted{turn, "prompt-" + id, {AgentContent::text(largeText(shape))}}));
  }
  events.push_back(answer("Answer " + id + ": read it all."));
  events.push_back(AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()}));
  return events;
}

std::vector<AgentEvent> sessionEvents(int64_t argument) {
  std::vector<Shape> turns;
  if (argument == 6) {
    for (const auto shape : kShapes) turns.insert(turns.end(), {shape, shape});
  } else {
    const auto shape = kShapes[argument];
    turns = {shape, shape};
  }
  std::vector<AgentEvent> events;
  for (std::size_t index = 0; index < turns.size(); ++index) {
    auto turn = largeTurn(turns[index], static_cast<int64_t>(index));
    events.insert(events.end(), std::make_move_iterator(turn.begin()),
                  std::make_move_iterator(turn.end()));
  }
  return events;
}

void BM_OpenLargeEntriesToFirstPaint(benchmark::State& state) {
  const auto events = sessionEvents(state.range(0));
  const auto turns = static_cast<int64_t>(std::count_if(
      events.begin(), events.end(), [](const AgentEvent& event) {
        return event.which() == AgentEvent::Case::turnEnded;
      }));
  const auto stored = bench::storeSession(static_cast<int64_t>(events.size()),
                                          [&](int64_t number) { return events[number]; });
  const auto newest = "Answer " + std::to_string(turns - 1) + ":";
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
  double startedMs = 0;
  double rowsShown = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto session = bench::startSession(stored, main);
    startedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    auto host = std::make_unique<brivel::chat::ChatHostView>(
        brivel::chat::TranscriptSource::of(session), main);
    host->resize(frame.size());
    host->show();
    bench::runUntil([&] { return bench::showsRow(*host, newest, true); });
    QPainter painter(&frame);
    host->render(&painter);
    painter.end();
    state.PauseTiming();
    rowsShown = static_cast<double>(host->controller().listView().rows().size());
    host.reset();
    session.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["started_ms"] = startedMs;
  state.counters["rows_at_paint"] = rowsShown;
  std::filesystem::remove_all(stored.scratch);
}

BENCHMARK(BM_OpenLargeEntriesToFirstPaint)
    ->DenseRange(0, 6)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace large_entry_open_bench
