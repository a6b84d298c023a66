// Cost of media in the transcript, offscreen: decoding a large photo at display size (done once
// per image and size, on the display store's decoding thread), how long the render engine takes
// to apply a streaming step while such a decode runs (and to shut down with one in flight), and
// one scroll step of the list over 2,000 image rows (clip moved and the viewport painted, the
// images drawn scaled into their boxes). Reports the median per step in microseconds beside
// Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/media/media_image_decoder.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/chat_list_view.hpp"
#include "iteration_times.hpp"

namespace {

using namespace brivel::chat;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr int kImageRows = 2'000;
constexpr double kSpacing = 6;
constexpr int kWidth = 800;
constexpr int kHeight = 900;
// The column-wide box at twice the pixels, as the transcript asks for it.
constexpr int64_t kDisplayPixels = 1520;

QApplication& application() {
  static int argc = 1;
  static char name[] = "chat_media_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

ChatMediaResource::Bytes photo(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 255);
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  const auto data = buffer.data();
  return std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
}

void BM_DecodeAtDisplaySize(benchmark::State& state, const char* format) {
  application();
  const auto side = static_cast<int>(state.range(0));
  const auto bytes = photo(side, side * 3 / 4, format);
  const ChatMediaDisplayRequest request{kDisplayPixels};
  const auto checked = MediaImageDecoder::decode(bytes, "image/png", request);
  if (!checked || checked->pixelSize.width != static_cast<double>(kDisplayPixels)) {
    state.SkipWithError("the photo did not decode at display size");
    return;
  }
  IterationTimes times;
  for (auto _ : state) {
    times.time([&] { benchmark::DoNotOptimize(MediaImageDecoder::decode(bytes, {}, request)); });
  }
  state.counters["median_us"] = times.medianMicros();
  state.counters["source_bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK_CAPTURE(BM_DecodeAtDisplaySize, jpeg, "JPEG")
    ->Arg(2'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_DecodeAtDisplaySize, png, "PNG")
    ->Arg(2'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<brivel::agent::AgentEventEntry> pageWithPhoto(const ChatMediaResource::Bytes& bytes) {
  namespace agent = brivel::agent;
  agent::AgentMedia media;
  media.source = agent::AgentMedia::Source::bytes(*bytes);
  media.mediaType = "image/png";
  agent::AgentEventEntry entry;
  entry.id = agent::AgentEventID("e1");
  entry.event = agent::AgentEvent::prompted(
      {agent::TurnID("t1"), std::nullopt, {agent::AgentContent::image(std::move(media))}});
  return {std::move(entry)};
}

brivel::agent::AgentEvent streamedText(const std::string& text) {
  namespace agent = brivel::agent;
  return agent::AgentEvent::contentDelta({agent::TurnID("t2"), agent::ContentBlockID("b"),
                                          agent::LLMCallID("c"),
                                          agent::ContentDeltaValue::text(text)});
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A 4000 x 3000 PNG arrives while a reply streams: each step is one live delta applied and
// its frame handed over (flush), timed while the photo decodes. The worst step is what a
// reader would see as a stall. Then an engine is destroyed with the same decode in flight.
void BM_EngineStepsDuringLargeDecode(benchmark::State& state) {
  application();
  const auto bytes = photo(4'000, 3'000, "PNG");
  const auto page = pageWithPhoto(bytes);
  std::vector<double> stepMillis;
  double decodeMillis = 0;
  double shutdownMillis = 0;
  for (auto _ : state) {
    std::atomic<bool> hasImage = false;
    ChatRenderEngine engine(1000, 6, [&](ChatFrame frame) {
      // The decoded image arrives as a replacement of the media row.
      for (const auto& update : frame.updates) {
        for (const auto& row : update.rows) {
          const auto* media = row.newSnapshot->content.getIf<MediaContent>();
          if (media && media->displayAsset) hasImage = true;
        }
      }
    });
    const auto start = std::chrono::steady_clock::now();
    engine.replaceAll(page, false, std::nullopt);
    engine.flush().get();
    int step = 0;
    while (!hasImage) {
      const auto stepStart = std::chrono::steady_clock::now();
      engine.applyDelta(streamedText("word " + std::to_string(step++) + " "), std::nullopt);
      engine.flush().get();
      stepMillis.push_back(millisSince(stepStart));
    }
    decodeMillis = millisSince(start);

    auto doomed = std::make_unique<ChatRenderEngine>(1000, 6, [](ChatFrame) {});
    doomed->replaceAll(page, false, std::nullopt);
    doomed->flush().get();  // measured: the decode has started
    const auto shutdownStart = std::chrono::steady_clock::now();
    doomed.reset();
    shutdownMillis = millisSince(shutdownStart);
  }
  if (stepMillis.empty()) {
    state.SkipWithError("the photo decoded before any step was timed");
    return;
  }
  std::sort(stepMillis.begin(), stepMillis.end());
  state.counters["steps"] = static_cast<double>(stepMillis.size());
  state.counters["step_median_ms"] = stepMillis[stepMillis.size() / 2];
  state.counters["step_max_ms"] = stepMillis.back();
  state.counters["image_in_ms"] = decodeMillis;
  state.counters["shutdown_ms"] = shutdownMillis;
}
BENCHMARK(BM_EngineStepsDuringLargeDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollPastImageRows(benchmark::State& state) {
  application();
  ChatListView view(kSpacing);
  view.resize(kWidth, kHeight);
  view.show();
  // Each row draws its own decode of one of a few photos, as rows of different images would.
  TextLayoutCache cache;
  ChatMediaDisplayStore store;
  const double width = ChatTheme::Layout::columnWidth(view.viewport()->width());
  std::vector<MediaContent> contents;
  for (int i = 0; i < 4; ++i) {
    const ChatMedia media{.state = ChatMediaState::available(ChatMediaResource::bytes(
                              photo(1600 + i * 100, 1000, "JPEG"), "image/jpeg")),
                          .caption = "Photo " + std::to_string(i)};
    const auto box = MediaRowLayout::measuredDisplaySize(media, std::nullopt, width);
    contents.push_back(MediaRowLayout::measure({MessageID("m"), ChatContentID(std::to_string(i))},
                                               media, store.asset(media, box), width, cache)
                           .content);
  }
  if (!contents[0].displayAsset) {
    state.SkipWithError("the photos did not decode");
    return;
  }
  std::vector<ChatRowSnapshotPtr> rows;
  for (int i = 0; i < kImageRows; ++i) {
    const auto& content = contents[static_cast<std::size_t>(i) % contents.size()];
    const double height = content.displaySize.height + 6 + content.caption->size().height;
    rows.push_back(std::make_shared<const ChatRowSnapshot>(
        ChatRowSnapshot{ChatRowID(std::string("r").append(std::to_string(i))), content, height, {}}));
  }
  ChatViewUpdate update;
  update.table = ChatTableUpdate{ChatTableUpdate::Full{std::move(rows)}};
  update.viewport = ChatViewportUpdate{ChatScrollState::bottom(false)};
  update.spacing = kSpacing;
  view.apply(update);

  // Painted into an image of the viewport's size, so that every step really draws.
  QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  IterationTimes times;
  double clip = 0;
  const double step = 40;
  for (auto _ : state) {
    clip += step;
    if (clip > view.contentHeight()) clip = 0;
    times.time([&] {
      view.scrollClip(clip);
      view.viewport()->render(&target);
    });
  }
  state.counters["median_us"] = times.medianMicros();
}
BENCHMARK(BM_ScrollPastImageRows)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  application();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
