// The transcript host's speed, offscreen, over its real pieces.
//
// Opening: from creating the host over the app's live Session until the first frame that shows
// the newest rows has been painted into an image. The session is stored with 1,000 or 50,000
// events written directly in the event log's own line forms, and started (its history folded)
// before the timing, as the app does before it makes a host.
//
// Streaming: 10,000 text deltas into a transcript of 1,000 rows, through the render engine and
// the list view wired as the host wires them. Each delta waits for its frame, so every step is
// timed alone: the engine's step from the delta to its frame, and the GUI's apply of the frame
// and repaint of the list.
//
// Memory: ten sessions of 2,300 events (2,070 rows) open at once in hosts of their own, each
// scrolled from its newest row to its first, a viewport at a time, painting every step, so the
// list pages all of its history in; the process's peak resident size is reported. Three runs:
// text only; with screenshots, where every other turn carries one, alternately in the user's
// message and in a tool's result (one image every 18 rows or so), PNG and JPEG of 250 KB on
// average, up to 1600x1000, each session's its own; and with flat screenshots of the same
// sizes, 66 KB on average. The runs with screenshots also report what the app's one cache of
// decoded images holds at the end, and how many of the images on the windows' screens lack
// their pixels.
//
// The CPU columns count every thread of the process, since reading and layout run off the GUI
// thread.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QObject>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/qt_main_executor.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "chat/media/chat_media_display_cache.hpp"
#include "chat/media/media_content.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"
#include "peak_resident.hpp"
#include "platform/uuid.hpp"
#include "stored_session.hpp"
#include "transcript_host_support.hpp"

namespace chat_host_bench {

using namespace brivel::agent;
namespace fs = std::filesystem;
using brivel::bench::runUntil;
using brivel::bench::showsRow;
using brivel::bench::startSession;
using brivel::bench::StoredSession;
using brivel::bench::storeSession;
using brivel::chat::ChatFrame;
using brivel::chat::ChatHostView;
using brivel::chat::ChatListView;
using brivel::chat::ChatMediaDisplayCache;
using brivel::chat::ChatMediaState;
using brivel::chat::ChatRenderEngine;
using brivel::chat::ChatRenderWorker;
using brivel::chat::ChatRowSnapshotPtr;
using brivel::chat::ChatScrollState;
using brivel::chat::ChatSessionController;
using brivel::chat::MediaContent;
using brivel::chat::TranscriptSource;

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
  return AgentEvent::contentCompleted(
      ContentCompleted{turn, ContentBlockID("block-" + std::to_string(number)), LLMCallID("call"),
                       AgentContent::text(entryText(number))});
}

// How the screenshots compress: `photo` ones hold a noisy photo in a corner, as screenshots
// often do, and take a few hundred KB; `flat` ones are the window alone, a few KB, so that a run
// over them shows what decoding costs apart from the bytes the transcripts hold.
enum class ScreenshotKind { photo, flat };

// A screenshot-like picture: a window with a title bar, a sidebar and lines of "text".
QImage screenshot(int width, int height, uint32_t seed, ScreenshotKind kind) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.fillRect(0, 0, width, 36, QColor(222, 224, 230));
  painter.fillRect(0, 36, width / 5, height - 36, QColor(236, 238, 242));
  for (int line = 0; 60 + line * 22 < height; ++line) {
    const int indent = (line * 37) % 120;
    painter.fillRect(width / 5 + 24 + indent, 60 + line * 22,
                     (width * 3 / 5) - indent - (line * 53) % 200, 10,
                     QColor(60 + line % 5 * 20, 70, 90));
  }
  painter.end();
  if (kind == ScreenshotKind::flat) return image;
  uint32_t state = seed * 2'654'435'761u + 1;
  for (int y = height / 2; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = width / 2; x < width; ++x) {
      state = state * 1'664'525u + 1'013'904'223u;
      const int noise = static_cast<int>(state >> 27);
      row[x] = qRgb((x * 255 / width + noise) & 0xff, (y * 255 / height + noise) & 0xff,
                    (128 + noise * 3) & 0xff);
    }
  }
  return image;
}

// The shapes the screenshots come in, each encoded once; every use gets bytes of its own.
struct ScreenshotShape {
  int width;
  int height;
  const char* format;
};
constexpr std::array<ScreenshotShape, 8> kScreenshotShapes{{{1600, 1000, "JPEG"},
                                                            {1440, 900, "PNG"},
                                                            {1280, 800, "JPEG"},
                                                            {1024, 768, "PNG"},
                                                            {1200, 1000, "JPEG"},
                                                            {800, 600, "PNG"},
                                                            {1600, 900, "JPEG"},
                                                            {640, 480, "PNG"}}};

std::vector<std::vector<uint8_t>> encodeScreenshots(ScreenshotKind kind) {
  std::vector<std::vector<uint8_t>> result;
  uint32_t seed = 1;
  for (const auto& shape : kScreenshotShapes) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    screenshot(shape.width, shape.height, seed++, kind).save(&buffer, shape.format, 85);
    const auto& bytes = buffer.data();
    result.emplace_back(bytes.begin(), bytes.end());
  }
  return result;
}

// Screenshot `number` of session `session`: one of the shapes, made distinct by a trailer that
// decoders skip (a JPEG comment after the start marker; bytes after a PNG's end), so that no
// two uses share bytes or a decode.
AgentMedia screenshotMedia(const std::vector<std::vector<uint8_t>>& encoded, int64_t session,
                           int64_t number) {
  const auto index = static_cast<std::size_t>(number) % kScreenshotShapes.size();
  auto bytes = encoded[index];
  const auto tag = "session " + std::to_string(session) + " shot " + std::to_string(number);
  const bool isJPEG = std::string_view(kScreenshotShapes[index].format) == "JPEG";
  if (isJPEG) {
    const auto length = static_cast<uint16_t>(tag.size() + 2);
    std::vector<uint8_t> comment{0xff, 0xfe, static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length & 0xff)};
    comment.insert(comment.end(), tag.begin(), tag.end());
    bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
  } else {
    bytes.insert(bytes.end(), tag.begin(), tag.end());
  }
  return AgentMedia{AgentMedia::Source::bytes(std::move(bytes)),
                    isJPEG ? "image/jpeg" : "image/png", std::nullopt};
}

// The events of a session with screenshots: as eventNumber(), but every fourth turn opens with
// the user's message and a screenshot, and every fourth turn, two later, runs a screenshot tool
// whose result carries one.
std::function<AgentEvent(int64_t)> eventsWithScreenshots(
    std::shared_ptr<const std::vector<std::vector<uint8_t>>> encoded, int64_t session) {
  return [encoded, session](int64_t number) {
    const auto turnNumber = number / 10;
    const auto turn = TurnID("turn-" + std::to_string(turnNumber));
    const auto shot = turnNumber / 2;
    const auto call = ToolCallID("shot-" + std::to_string(turnNumber));
    if (turnNumber % 4 == 0 && number % 10 == 0) {
      return AgentEvent::prompted(
          Prompted{turn,
                   "prompt-" + std::to_string(turnNumber),
                   {AgentContent::text("Here is what the window shows now; what is wrong with it?"),
                    AgentContent::image(screenshotMedia(*encoded, session, shot))}});
    }
    if (turnNumber % 4 == 2 && number % 10 == 3) {
      return AgentEvent::toolCallCompleted(ToolCallCompleted{
          turn, call, LLMCallID("call"), "screenshot", JSONValue::object({{"window", "main"}})});
    }
    if (turnNumber % 4 == 2 && number % 10 == 4) {
      return AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
          call, ToolCallResult::success(
                    {AgentContent::text("Captured the main window."),
                     AgentContent::image(screenshotMedia(*encoded, session, shot))})});
    }
    return eventNumber(number);
  };
}

constexpr int kWidth = 900;
constexpr int kHeight = 700;

// The start of the newest answer's text in a session of `events` events.
std::string newestText(int64_t events) {
  auto last = events - 1;
  while (isTurnEnd(last)) --last;
  return "Entry " + std::to_string(last) + ":";
}

void BM_OpenStoredTranscriptToFirstPaint(benchmark::State& state) {
  const auto events = state.range(0);
  const auto stored = storeSession(events, eventNumber);
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  const auto session = startSession(stored, main);
  const auto newest = newestText(events);
  QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int64_t paintedRows = 0;
  for (auto _ : state) {
    auto host = std::make_unique<ChatHostView>(TranscriptSource::of(session), main);
    host->resize(frame.size());
    host->show();
    runUntil([&] { return showsRow(*host, newest, true); });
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

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double percentile95(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * 95 / 100);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// The engine's frames as they reach the GUI thread, each with the time its step finished.
class ArrivedFrames {
 public:
  void add(ChatFrame frame) {
    std::scoped_lock lock(mutex_);
    frames_.push_back({std::move(frame), Clock::now()});
  }
  std::vector<std::pair<ChatFrame, Clock::time_point>> take() {
    std::scoped_lock lock(mutex_);
    return std::exchange(frames_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ChatFrame, Clock::time_point>> frames_;
};

AgentEvent textDelta(int64_t number) {
  // Words of a few letters, with a paragraph break now and then, as a model streams them.
  const auto* word = number % 40 == 39 ? "end.\n\n" : "word ";
  return AgentEvent::contentDelta({TurnID("live"), ContentBlockID("live-block"), LLMCallID("live"),
                                   ContentDeltaValue::text(word)});
}

void BM_StreamDeltasIntoTranscript(benchmark::State& state) {
  const auto deltas = state.range(0);
  // Nine answer rows a turn: 1,112 events make 1,000 rows of text.
  constexpr int64_t kHistoryEvents = 1'112;
  std::vector<brivel::agent::AgentEventEntry> history;
  std::optional<AgentEventID> parent;
  for (int64_t number = 0; number < kHistoryEvents; ++number) {
    AgentEventEntry entry{AgentEventID{brivel::platform::newUuidV4()},
                          AgentSessionID("bench"),
                          std::nullopt,
                          parent,
                          1'741'064'769'000,
                          eventNumber(number)};
    parent = entry.id;
    history.push_back(std::move(entry));
  }

  ArrivedFrames arrived;
  ChatListView list(6);
  ChatRenderEngine engine(0, 6, [&arrived](ChatFrame frame) { arrived.add(std::move(frame)); });
  list.onContentWidthChange = [&engine](double width) { engine.setWidth(width); };
  list.onViewportHeightChange = [&engine](double height) { engine.setViewportHeight(height); };
  list.resize(kWidth, kHeight);
  list.show();
  QCoreApplication::processEvents();
  engine.replaceAll(std::move(history), false, ChatScrollState::bottom(false));
  engine.flush().wait();
  for (const auto& arrival : arrived.take()) {
    for (const auto& update : arrival.first.updates) list.apply(update);
  }
  list.repaint();
  const auto rows = list.rows().size();

  std::vector<double> engineSteps;
  std::vector<double> guiSteps;
  for (auto _ : state) {
    for (int64_t number = 0; number < deltas; ++number) {
      const auto sent = Clock::now();
      engine.applyDelta(textDelta(number), ChatScrollState::bottom(false));
      engine.flush().wait();
      for (auto& [frame, at] : arrived.take()) {
        engineSteps.push_back(millisSince(sent, at));
        const auto start = Clock::now();
        for (const auto& update : frame.updates) list.apply(update);
        list.repaint();
        guiSteps.push_back(millisSince(start, Clock::now()));
      }
    }
  }
  if (!list.isFollowingBottom()) throw std::runtime_error("the list left the bottom");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["frames"] = static_cast<double>(guiSteps.size());
  state.counters["engine_p95_ms"] = percentile95(engineSteps);
  state.counters["gui_p95_ms"] = percentile95(guiSteps);
}

#ifdef __linux__
// Whether a media row on screen still waits for its image's decode.
bool isDecodingOnScreen(const ChatHostView& host) {
  const auto& list = host.controller().listView();
  const auto visible = list.visibleRowIDs();
  return std::any_of(list.rows().begin(), list.rows().end(), [&](const ChatRowSnapshotPtr& row) {
    const auto* media = row->content.getIf<MediaContent>();
    return media && media->state().which() == ChatMediaState::Case::decoding &&
           std::find(visible.begin(), visible.end(), row->id) != visible.end();
  });
}

// The image rows on the host's screen, and how many of them show their pixels.
std::pair<int, int> imagesOnScreen(const ChatHostView& host) {
  const auto& list = host.controller().listView();
  const auto visible = list.visibleRowIDs();
  int rows = 0;
  int withPixels = 0;
  for (const auto& row : list.rows()) {
    const auto* media = row->content.getIf<MediaContent>();
    if (!media || std::find(visible.begin(), visible.end(), row->id) == visible.end()) continue;
    ++rows;
    if (media->displayAsset && media->displayAsset->image) ++withPixels;
  }
  return {rows, withPixels};
}

// Jumping to the top: from the Home key pressed in a host that shows the newest rows of a
// stored session of N events, until the session's first answer is on screen. Reported: the
// time, how many times the GUI thread found the screen without a text row on the way, the rows
// the list holds at the top, and the peak resident size over the jump (the process's peak is
// reset after the host has opened).
void BM_JumpToTopWithHomeKey(benchmark::State& state) {
  const auto events = state.range(0);
  const auto stored = storeSession(events, eventNumber);
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  const auto session = startSession(stored, main);
  const auto newest = newestText(events);
  QTimer wake;  // keeps the loop's checks coming while a read runs
  wake.start(10);
  int64_t blankChecks = 0;
  double rows = 0;
  double peakMB = 0;
  brivel::bench::resetPeakResidentToLive();
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<ChatHostView>(TranscriptSource::of(session), main);
    host->resize(kWidth, kHeight);
    host->show();
    runUntil([&] { return showsRow(*host, newest, true); });
    auto& list = host->controller().listView();
    brivel::bench::resetPeakResident();
    state.ResumeTiming();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &press);
    runUntil([&] {
      if (!showsRow(*host, "", true)) ++blankChecks;
      return showsRow(*host, "Entry 0:", true);
    });
    state.PauseTiming();
    rows = static_cast<double>(list.rows().size());
    peakMB = brivel::bench::peakResidentMiB();
    host.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["blank_checks"] = static_cast<double>(blankChecks);
  state.counters["rows_at_top"] = rows;
  state.counters["peak_rss_mb"] = peakMB;
  fs::remove_all(stored.scratch);
}

// Argument 0: text only; 1: with screenshots, and each screen waits for the images it shows,
// as a reader would look at them; 2: the same with flat screenshots.
void BM_TenSessionsScrolledThrough(benchmark::State& state) {
  constexpr int kSessions = 10;
  constexpr int64_t kEvents = 2'300;
  const bool hasScreenshots = state.range(0) != 0;
  std::vector<StoredSession> stored;
  double imageBytesMean = 0;
  {
    // The encoded screenshots are the stored sessions' making, not the app's: let go before
    // the app's memory is measured.
    const auto encoded = std::make_shared<const std::vector<std::vector<uint8_t>>>(
        hasScreenshots
            ? encodeScreenshots(state.range(0) == 1 ? ScreenshotKind::photo : ScreenshotKind::flat)
            : std::vector<std::vector<uint8_t>>{});
    for (const auto& bytes : *encoded) {
      imageBytesMean += static_cast<double>(bytes.size()) / static_cast<double>(encoded->size());
    }
    for (int index = 0; index < kSessions; ++index) {
      stored.push_back(storeSession(
          kEvents, hasScreenshots ? eventsWithScreenshots(encoded, index) : eventNumber));
    }
  }
  QObject context;
  const auto main = brivel::app::qtMainExecutor(&context);
  // Wakes the loop while a list waits at its top for a page that is not asked for yet.
  QTimer wake;
  wake.start(10);
  const auto newest = newestText(kEvents);
  // As in the app, the transcripts share one render worker, one page loader and one cache of
  // decoded images.
  const ChatSessionController::Options options{
      .renderWorker = std::make_shared<ChatRenderWorker>(),
      .pageLoader = std::make_shared<brivel::runtime::BackgroundQueue>(
          brivel::runtime::BackgroundQueue::Posted::drop),
      .mediaDisplayCache = std::make_shared<ChatMediaDisplayCache>()};
  brivel::bench::resetPeakResidentToLive();
  double rowsShown = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<ChatHostView>> hosts;
    for (const auto& session : stored) {
      auto host = std::make_unique<ChatHostView>(TranscriptSource::of(startSession(session, main)),
                                                 main, options);
      host->resize(kWidth, kHeight);
      host->show();
      runUntil([&] { return showsRow(*host, newest, true); });
      auto& list = host->controller().listView();
      // The scroll state is the viewport's distance above the content's bottom.
      const auto atTop = [&] { return list.clipMinY() + kHeight >= list.contentHeight(); };
      while (!atTop() || !showsRow(*host, "Entry 1:", false)) {
        list.scrollClip(list.clipMinY() + kHeight);
        list.repaint();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (hasScreenshots) runUntil([&] { return !isDecodingOnScreen(*host); });
      }
      rowsShown += static_cast<double>(list.rows().size());
      hosts.push_back(std::move(host));
    }
    state.counters["peak_rss_mb"] = brivel::bench::peakResidentMiB();
    // Every window still open shows its top screen: the budget must leave each its images.
    int imagesShown = 0;
    int imagesWithPixels = 0;
    for (const auto& host : hosts) {
      const auto [rows, withPixels] = imagesOnScreen(*host);
      imagesShown += rows;
      imagesWithPixels += withPixels;
    }
    state.counters["images_on_screen"] = imagesShown;
    state.counters["images_without_pixels"] = imagesShown - imagesWithPixels;
    constexpr double kMiB = 1024 * 1024;
    state.counters["decoded_mb"] =
        static_cast<double>(options.mediaDisplayCache->cachedBytes()) / kMiB;
    state.counters["pinned_mb"] =
        static_cast<double>(options.mediaDisplayCache->pinnedBytes()) / kMiB;
  }
  state.counters["rows_per_session"] =
      rowsShown / kSessions / static_cast<double>(state.iterations());
  if (hasScreenshots) state.counters["image_kb_mean"] = imageBytesMean / 1024;
  for (const auto& session : stored) fs::remove_all(session.scratch);
}
#endif

#ifdef __linux__
BENCHMARK(BM_TenSessionsScrolledThrough)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToTopWithHomeKey)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_StreamDeltasIntoTranscript)
    ->Arg(10'000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoredTranscriptToFirstPaint)
    ->Arg(1'000)
    ->Arg(50'000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace chat_host_bench
