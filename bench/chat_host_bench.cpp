// Opening a stored session's transcript: from creating the host over the app's live Session
// until the first frame that shows the newest rows has been painted into an image. The session
// is stored with 1,000 or 50,000 events written directly in the event log's own line forms, and
// started (its history folded) before the timing, as the app does before it makes a host. The
// CPU column counts every thread of the process, since the reading and layout run off the GUI
// thread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_create_options.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app_runtime/sessions/session.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "offscreen_benchmarks.hpp"
#include "platform/uuid.hpp"
#include "session_bench_support.hpp"
#include "stored_event_log.hpp"

namespace {

using namespace brivel::agent;
namespace fs = std::filesystem;
using brivel::chat::ChatHostView;
using brivel::chat::TextContent;
using brivel::chat::TranscriptSource;
using brivel::runtime::Session;

// Ten events a turn: nine answer blocks of a few lines each, then the turn's end.
bool isTurnEnd(int64_t number) { return number % 10 == 9; }

std::string entryText(int64_t number) {
  return "Entry " + std::to_string(number) +
         ": the answer goes on for a few lines so that the row wraps at the window's width, "
         "with some **bold** words and a `code span` in it, as a reply usually has.";
}

AgentEvent eventNumber(int64_t number) {
  const auto turn = TurnID("turn-" + std::to_string(number / 10));
  if (isTurnEnd(number)) return AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()});
  return AgentEvent::contentCompleted(ContentCompleted{
      turn, ContentBlockID("block-" + std::to_string(number)), LLMCallID("call"),
      AgentContent::text(entryText(number))});
}

struct StoredSession {
  fs::path scratch;
  std::shared_ptr<FileSessionLibrary> library;
  SessionMetadata metadata;
};

StoredSession storeSession(int64_t events) {
  StoredSession stored;
  stored.scratch = fs::temp_directory_path() / ("brivel-host-bench-" + brivel::platform::newUuidV4());
  fs::create_directories(stored.scratch / "workspace");
  stored.library = std::make_shared<FileSessionLibrary>(stored.scratch / "library");
  stored.metadata =
      stored.library->create(SessionCreateOptions{(stored.scratch / "workspace").string(), {}, {}, {}})
          .metadata;
  AgentSessionMetadata session;
  session.id = AgentSessionID(stored.metadata.id);
  session.cwd = stored.metadata.cwd;
  brivel::bench::writeStoredEventLog(fs::path(*stored.metadata.filePath) / "events", session,
                                     events, eventNumber);
  return stored;
}

// Runs the GUI thread's events, waiting for more, until `isDone` holds.
template <class IsDone>
void runUntil(const IsDone& isDone) {
  while (!isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Whether the list shows, on screen, the text row of the newest answer.
bool showsNewest(const ChatHostView& host, const std::string& newest) {
  const auto& list = host.controller().listView();
  if (host.controller().latestFrameGeneration() == 0) return false;
  const auto visible = list.visibleRowIDs();
  return std::any_of(list.rows().begin(), list.rows().end(), [&](const auto& row) {
    const auto* text = std::get_if<TextContent>(&row->content.value());
    return text && text->plainText.starts_with(newest) &&
           std::find(visible.begin(), visible.end(), row->id) != visible.end();
  });
}

void BM_OpenStoredTranscriptToFirstPaint(benchmark::State& state) {
  const auto events = state.range(0);
  const auto stored = storeSession(events);
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  const auto bindings = RuntimeBindings(
      std::make_shared<StreamRegistry>(), [] { return PosixToolset().makeTools(); },
      std::make_shared<PosixExecutionEnv>(stored.metadata.cwd),
      std::make_shared<brivel::bench::NoKeys>(), stored.library, stored.scratch / "agent",
      stored.metadata.cwd);
  const auto session = Session::create(bindings, stored.metadata, main);
  session->start();
  runUntil([&] { return session->isStarted().value(); });

  auto last = events - 1;
  while (isTurnEnd(last)) --last;
  const auto newest = "Entry " + std::to_string(last) + ":";
  QImage frame(900, 700, QImage::Format_ARGB32_Premultiplied);
  int64_t paintedRows = 0;
  for (auto _ : state) {
    auto host = std::make_unique<ChatHostView>(TranscriptSource::of(session), main);
    host->resize(frame.size());
    host->show();
    runUntil([&] { return showsNewest(*host, newest); });
    QPainter painter(&frame);
    host->render(&painter);
    painter.end();
    state.PauseTiming();
    paintedRows = static_cast<int64_t>(host->controller().listView().visibleRowIDs().size());
    host.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  if (paintedRows == 0) throw std::runtime_error("no row was painted");
  state.counters["visible_rows"] = static_cast<double>(paintedRows);
  fs::remove_all(stored.scratch);
}

}  // namespace

BENCHMARK(BM_OpenStoredTranscriptToFirstPaint)
    ->Arg(1'000)
    ->Arg(50'000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return brivel::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
