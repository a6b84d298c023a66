// Reopening a large session as a person does it: a click on its row in a main window's sidebar,
// until the window has painted the session's newest answer. Where BM_OpenLargeEntriesToFirstPaint
// makes the live session and the transcript host itself, this goes through the app as the
// program puts it together and its first window (the session store, the window's navigation, the
// sidebar, the header, the composer and the host the window makes and the one it replaces), so
// that what the window does around the open counts.
//
// The home holds two sessions of one folder that the app wrote (see app_written_session.hpp): the
// large one, of two turns whose prompt is 4.2 MB of 60-byte lines, each answered briefly, and a
// small one. Each iteration starts with the small session shown; the click goes to the large
// one. Argument 0 opens it cold: its live session was stopped before, so the click starts it and
// its history is read, as at the first click after the app starts. Argument 1 finds it live
// (shown before and kept by the store): only the transcript is made again. `gui_gap_ms` is the longest the GUI
// thread went without running its events from the click to the paint (the window does not
// repaint meanwhile); `leave_gap_ms` the same for the click that goes back to the small
// session, which replaces the large session's transcript.
//
// The CPU column counts every thread of the process. With BRIVEL_BENCH_SCREENSHOT naming a PNG
// file, the window as last painted with the large session is saved there, to look at.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/paths.hpp"
#include "app/core/app_destination.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/shell/desktop_app.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_written_session.hpp"
#include "chat/session/chat_host_view.hpp"
#include "gui_thread_gaps.hpp"
#include "large_entry_text.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/uuid.hpp"
#include "transcript_host_support.hpp"

namespace window_reopen_bench {

namespace bench = brivel::bench;
namespace fs = std::filesystem;
using brivel::app::AppDestination;

constexpr const char* kNewestLarge = "Answer 1:";
constexpr const char* kSmallAnswer = "Small answer:";

/// The one child of type T (the app's widgets carry no meta-object).
template <class T>
T* childOf(QWidget& parent) {
  for (auto* child : parent.findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<T*>(child)) return found;
  }
  return nullptr;
}

/// HOME pointed at a scratch home while the benchmark runs: the window reads the default
/// workspace from it.
class ScratchHome {
 public:
  ScratchHome()
      : root_(fs::temp_directory_path() / ("brivel-bench-" + brivel::platform::newUuidV4())),
        saved_(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "") {
    fs::create_directories(home());
    ::setenv("HOME", home().c_str(), 1);
  }
  ~ScratchHome() {
    ::setenv("HOME", saved_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  [[nodiscard]] fs::path home() const { return root_ / "home"; }
  [[nodiscard]] fs::path sessions() const {
    return brivel::agent::Paths::sessionsDir(brivel::agent::Paths::globalDir(home()));
  }

 private:
  fs::path root_;
  std::string saved_;
};

/// Clicks the sidebar's row of `sessionId` with the mouse.
void clickSession(brivel::app::SidebarView& sidebar, const std::string& sessionId) {
  const auto& rows = sidebar.model().rows();
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
    return row.session && row.session->sessionId == sessionId;
  });
  if (found == rows.end()) throw std::runtime_error("the sidebar does not list the session");
  const auto index = sidebar.model().index(static_cast<int>(found - rows.begin()));
  auto* list = sidebar.list();
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(index).center() - QPoint(20, 0));
}

/// Waits until the window's transcript shows the row that starts with `start`, then paints the
/// window.
void waitUntilPainted(brivel::app::MainWindow& window, const std::string& start) {
  bench::runUntil([&] {
    const auto* host = childOf<brivel::chat::ChatHostView>(window);
    return host != nullptr && bench::showsRow(*host, start, true);
  });
  window.repaint();
}

void BM_ReopenLargeSessionFromSidebar(benchmark::State& state) {
  const bool isLive = state.range(0) == 1;
  ScratchHome scratch;
  const auto main = brivel::app::qtMainExecutor(QCoreApplication::instance());
  // Two sessions of one project, as a person most often moves between.
  const auto project = scratch.home() / "project";
  fs::create_directories(project);
  const auto large = bench::writeAppSession(
      {{bench::largeEntryText(bench::latinLogWords(), 60), {"Answer 0: read it all."}},
       {bench::largeEntryText(bench::latinLogWords(), 60), {"Answer 1: read it all."}}},
      main, scratch.sessions(), project);
  const auto small = bench::writeAppSession({{"Hello.", {"Small answer: hello."}}}, main,
                                            scratch.sessions(), project);
  {
    brivel::app::DesktopApp app(
        brivel::app::AppComposition::Options{
            .home = scratch.home(),
            .preferencesFile = scratch.home() / ".config" / "brivel" / "preferences.json",
            .keychain = std::make_shared<brivel::platform::InMemoryKeychain>(),
            .http = std::make_shared<brivel::platform::CurlHttpClient>(),
            .main = main,
            .hostedOrigin = "http://127.0.0.1:1"},
        [](const std::string&) {});
    auto& window = *app.start({});
    window.resize(1200, 800);
    bench::runUntil([&] {
      return app.status().ready.value() &&
             app.composition().sessions()->sessions().value().size() >= 2;
    });
    auto& sidebar = *childOf<brivel::app::SidebarView>(window);
    // Shown once before, so that the live case finds it live: the first open of the process,
    // which also loads what the transcript's first rows need (fonts, shaping tables).
    bench::GuiThreadGaps gaps;
    const auto firstClick = std::chrono::steady_clock::now();
    gaps.start();
    clickSession(sidebar, large.metadata.id);
    waitUntilPainted(window, kNewestLarge);
    gaps.stop();
    state.counters["first_ms"] = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - firstClick)
                                     .count();
    state.counters["first_gap_ms"] = gaps.longestMs();

    double openGapMs = 0;
    double leaveGapMs = 0;
    double settleGapMs = 0;
    double settleMs = 0;
    for (auto _ : state) {
      state.PauseTiming();
      gaps.start();
      clickSession(sidebar, small.metadata.id);
      waitUntilPainted(window, kSmallAnswer);
      gaps.stop();
      leaveGapMs = std::max(leaveGapMs, gaps.longestMs());
      if (!isLive) {
        bool isStopped = false;
        app.composition().sessions()->stopLiveSession(large.metadata.id, [&] { isStopped = true; });
        bench::runUntil([&] { return isStopped; });
      }
      QCoreApplication::processEvents();
      state.ResumeTiming();
      gaps.start();
      clickSession(sidebar, large.metadata.id);
      waitUntilPainted(window, kNewestLarge);
      gaps.stop();
      openGapMs = std::max(openGapMs, gaps.longestMs());
      // The rows above the newest are laid out after the paint; the window must keep
      // repainting meanwhile too.
      state.PauseTiming();
      const auto painted = std::chrono::steady_clock::now();
      gaps.start();
      bench::runUntil([&] {
        const auto* host = childOf<brivel::chat::ChatHostView>(window);
        return !host->controller().hasRowsAbove();
      });
      gaps.stop();
      settleGapMs = std::max(settleGapMs, gaps.longestMs());
      settleMs = std::max(settleMs, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - painted)
                                        .count());
      state.ResumeTiming();
    }
    if (const char* screenshot = std::getenv("BRIVEL_BENCH_SCREENSHOT")) {
      window.grab().save(QString::fromLocal8Bit(screenshot));
    }
    state.counters["settle_gap_ms"] = settleGapMs;
    state.counters["settle_ms"] = settleMs;
    state.counters["gui_gap_ms"] = openGapMs;
    state.counters["leave_gap_ms"] = leaveGapMs;
  }
  fs::remove_all(large.scratch);
  fs::remove_all(small.scratch);
}

BENCHMARK(BM_ReopenLargeSessionFromSidebar)
    ->DenseRange(0, 1)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace window_reopen_bench
