// Cost on the GUI thread of opening a tool's whole output from its card in the composed window,
// as a click on "Show full output" does: the window widens and the side sheet slides in beside
// the transcript, until the slide has ended and the window is painted. Beside openOutput, which
// opens the sheet alone, this adds what the window's path costs: the split's slide, the
// transcript at its new width and the sheet at the widths it passes through.
//
// The stored session holds one prompt, a write of `shape`'s content (its card expanded, so that
// it holds the whole content), and an answer below it. Shapes (argument): 0 a 13 KB output of
// 80-column lines, 1 2 MiB of 9,000-byte lines of emoji family sequences. The CPU column is the
// GUI thread's alone.
#include <benchmark/benchmark.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QPixmap>
#include <QVariantAnimation>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_status.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/windows/artifact_split_container.hpp"
#include "app/windows/main_window.hpp"
#include "chat/cards/tool_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "stored_session.hpp"
#include "transcript_host_support.hpp"

namespace artifact_open_from_card_bench {

using namespace brivel::agent;
namespace app = brivel::app;
namespace bench = brivel::bench;
namespace chat = brivel::chat;

std::string content(std::int64_t shape) {
  std::string text;
  if (shape == 0) {
    for (int line = 0; text.size() < 13'000; ++line) {
      auto row = "[" + std::to_string(line) + "] compiling module";
      row.resize(79, '.');
      text += row + "\n";
    }
    return text;
  }
  while (text.size() < 2 * 1024 * 1024) {
    std::string line;
    while (line.size() < 9'000) line += "\U0001F468\u200D\U0001F469\u200D\U0001F467 ";
    text += line + "\n";
  }
  return text;
}

std::vector<AgentEvent> sessionEvents(const std::string& written) {
  const auto turn = TurnID("turn-0");
  const auto call = ToolCallID("write-0");
  return {
      AgentEvent::prompted(Prompted{turn, "prompt-0", {AgentContent::text("Write the file.")}}),
      AgentEvent::toolCallCompleted(ToolCallCompleted{
          turn, call, LLMCallID("call-0"), "write",
          JSONValue::object({{"path", "family.txt"}, {"content", written}})}),
      AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
          call, ToolCallResult::success({AgentContent::text("Wrote family.txt")})}),
      AgentEvent::contentCompleted(ContentCompleted{turn, ContentBlockID("answer-0"),
                                                    LLMCallID("call-0"),
                                                    AgentContent::text("Answer: written.")}),
      AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()})};
}

// The transcript's write card, once laid out.
const chat::ToolContent* writeCard(const chat::ChatHostView& host) {
  for (const auto& row : host.controller().listView().rows()) {
    if (const auto* card = row->content.getIf<chat::ToolContent>()) return card;
  }
  return nullptr;
}

void openOutputFromCard(benchmark::State& state) {
  const auto written = content(state.range(0));
  const auto events = sessionEvents(written);
  const auto stored = bench::storeSession(static_cast<std::int64_t>(events.size()),
                                          [&](std::int64_t number) { return events[number]; });
  QObject context;
  const auto main = app::qtMainExecutor(&context);
  app::AppStatus status;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = bench::startSession(stored, main);
    app::MainWindowServices services;
    services.status = &status;
    auto window = std::make_unique<app::MainWindow>(
        std::move(services), app::AppDestination::session(session->id()));
    auto* host = new chat::ChatHostView(chat::TranscriptSource::of(session), main);
    host->controller().onPresentArtifact = [&window](const chat::ChatArtifact& artifact) {
      window->presentArtifact(artifact);
    };
    window->setTranscript(host);
    window->show();
    bench::runUntil([&] { return bench::showsRow(*host, "Answer:", false); });
    bench::runUntil([&] { return writeCard(*host) != nullptr; });
    host->controller().dispatch({chat::ChatAction::ToggleToolExpansion{writeCard(*host)->activityID}});
    bench::runUntil([&] { return writeCard(*host)->artifact != nullptr; });
    const auto artifact = *writeCard(*host)->artifact;
    QApplication::processEvents();
    benchmark::DoNotOptimize(window->grab());
    state.ResumeTiming();

    host->controller().dispatch({chat::ChatAction::OpenArtifact{artifact}});
    auto* slide = window->splitContainer()->slide();
    bench::runUntil([&] { return slide->state() != QAbstractAnimation::Running; });
    QApplication::processEvents();
    benchmark::DoNotOptimize(window->grab());

    state.PauseTiming();
    window.reset();
    session.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(stored.scratch);
}
BENCHMARK(openOutputFromCard)->ArgName("shape")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace artifact_open_from_card_bench
