// Cost of media in the transcript, offscreen: decoding a large photo at display size (done once
// per image and size, on the display store's decoding thread), how long the render engine takes
// to apply a streaming step while such a decode runs (and to shut down with one in flight), and
// one scroll step of the list over 2,000 image rows (clip moved and the viewport painted, the
// images drawn scaled into their boxes). Reports the median per step in microseconds beside
// Google Benchmark's mean. Also the memory of 200 different photos scrolled through at two
// widths (the display cache's high-water mark against its budget, and the process's peak
// RSS), and 50 downloads from a loopback server that trickles its bodies (how many run at
// once, and how long the media store takes to shut down with them in flight). And a caption
// measured again at an unchanged width, as a row is each time it comes near the screen again.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/media/chat_media_store.hpp"
#include "chat/media/media_http_fetch.hpp"
#include "chat/media/media_image_decoder.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/model/chat_message.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/view/chat_list_view.hpp"
#include "iteration_times.hpp"
#include "peak_resident.hpp"
#include "platform/http/curl_http_client.hpp"

namespace chat_media_bench {

using namespace brivel::chat;  // NOLINT(google-build-using-namespace): a benchmark program

constexpr int kImageRows = 2'000;
constexpr double kSpacing = 6;
constexpr int kWidth = 800;
constexpr int kHeight = 900;
// The column-wide box at twice the pixels, as the transcript asks for it.
constexpr int64_t kDisplayPixels = 1520;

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

constexpr double kMiB = 1024.0 * 1024.0;

// 200 different photos, scrolled through from top to bottom at a narrow and a wide window.
// Each step asks the display store for the images of the rows that came near the viewport (the
// viewport and a screen either side), as the row measurer does, and only the near rows keep
// their pixels, pinned in the cache: the pixels rows hold count within the cache's one budget.
void BM_ImageRowsAtTwoWidthsMemory(benchmark::State& state) {
  constexpr int kPhotos = 200;
  std::vector<ChatMedia> media;
  for (int i = 0; i < kPhotos; ++i) {
    media.push_back({.state = ChatMediaState::available(ChatMediaResource::bytes(
                         photo(1600 + i % 7 * 40, 1000 + i % 5 * 40, "JPEG"), "image/jpeg"))});
  }
  brivel::bench::resetPeakResidentToLive();
  const double rssBeforeMiB = brivel::bench::peakResidentMiB();
  std::size_t cacheHighWater = 0;
  std::size_t heldHighWater = 0;
  for (auto _ : state) {
    ChatMediaDisplayStore store;
    for (const int windowWidth : {500, 1400}) {
      const double width = ChatTheme::Layout::columnWidth(windowWidth - 20);
      std::vector<SizeF> boxes;
      std::vector<double> tops;
      double contentHeight = 0;
      for (const auto& part : media) {
        boxes.push_back(MediaRowLayout::measuredDisplaySize(part, std::nullopt, width));
        tops.push_back(contentHeight);
        contentHeight += boxes.back().height + kSpacing;
      }
      std::unordered_map<int, ChatMediaDisplayAsset> held;
      for (double clip = 0; clip < contentHeight; clip += 40) {
        // The measurer tells the store which rows are near before it measures them.
        std::unordered_set<ChatMediaTarget> nearTargets;
        for (int i = 0; i < kPhotos; ++i) {
          const auto index = static_cast<std::size_t>(i);
          if (tops[index] + boxes[index].height < clip - kHeight ||
              tops[index] > clip + 2 * kHeight) {
            continue;
          }
          nearTargets.insert({MessageID("m"), ChatContentID(std::to_string(i))});
        }
        store.keepDecodesFor(nearTargets);
        std::unordered_map<int, ChatMediaDisplayAsset> near;
        for (int i = 0; i < kPhotos; ++i) {
          const auto index = static_cast<std::size_t>(i);
          const double top = tops[index];
          if (top + boxes[index].height < clip - kHeight || top > clip + 2 * kHeight) continue;
          // A row that stays near keeps what it holds; only a row coming near is measured.
          if (const auto kept = held.find(i); kept != held.end()) {
            near.emplace(i, kept->second);
            continue;
          }
          const ChatMediaTarget target{MessageID("m"), ChatContentID(std::to_string(i))};
          if (auto asset = store.asset(media[index], boxes[index], 2.0, target)) {
            near.emplace(i, std::move(*asset));
          }
          cacheHighWater = std::max(cacheHighWater, store.cachedBytes());
        }
        held = std::move(near);
        std::size_t heldBytes = 0;
        for (const auto& [index, asset] : held) heldBytes += asset.byteCount();
        heldHighWater = std::max(heldHighWater, heldBytes);
      }
    }
  }
  state.counters["cache_high_water_mib"] = static_cast<double>(cacheHighWater) / kMiB;
  state.counters["cache_budget_mib"] =
      static_cast<double>(ChatMediaDisplayStore::kDefaultByteBudget) / kMiB;
  state.counters["near_rows_pixels_high_water_mib"] = static_cast<double>(heldHighWater) / kMiB;
  state.counters["rss_before_mib"] = rssBeforeMiB;
  state.counters["peak_rss_mib"] = brivel::bench::peakResidentMiB();
}
BENCHMARK(BM_ImageRowsAtTwoWidthsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A media row measured again at the width it was measured at, with the transcript's cache. The
// argument picks the caption: 0 one that fits, 1 a paragraph cut to its lines, 2 the same behind
// 60 KB of characters that draw nothing, each followed by a line break.
void BM_RemeasureCaptionAtTheSameWidth(benchmark::State& state) {
  std::string paragraph;
  while (paragraph.size() < 2000) paragraph += "The harbour at dusk, seen from the old lighthouse. ";
  std::string hidden;
  while (hidden.size() < 60'000) hidden += "\u200B\n";
  const std::string captions[] = {"Harbour at dusk", paragraph, hidden + paragraph};
  const ChatMedia media{.intrinsicSize = ChatMediaIntrinsicSize{4000, 3000},
                        .caption = captions[state.range(0)]};
  const ChatMediaTarget target{MessageID("m"), ChatContentID("p")};
  TextLayoutCache cache;
  const auto first = MediaRowLayout::measure(target, media, std::nullopt, 400, cache);
  const bool isCut = state.range(0) != 0;
  if (!first.content.caption ||
      (first.content.caption->lines().size() == MediaRowLayout::maxCaptionLines) != isCut) {
    state.SkipWithError("the caption is not laid out as the argument says");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(MediaRowLayout::measure(target, media, std::nullopt, 400, cache));
  }
}
BENCHMARK(BM_RemeasureCaptionAtTheSameWidth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A server on 127.0.0.1 that sends each body slowly, a kilobyte at a time, and counts the
// requests it is serving at once.
class TricklingServer {
 public:
  TricklingServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.Get(R"(/photo/\d+)", [this](const httplib::Request&, httplib::Response& response) {
      const int now = ++inFlight_;
      int seen = mostInFlight_;
      while (now > seen && !mostInFlight_.compare_exchange_weak(seen, now)) {
      }
      // A request stops counting before its body's end is sent, so that the client's next
      // request cannot overlap it in the count; one cut short stops when it is released.
      auto counted = std::make_shared<std::atomic<bool>>(true);
      const auto uncount = [this, counted] {
        if (counted->exchange(false)) --inFlight_;
      };
      response.set_chunked_content_provider(
          "image/jpeg",
          [this, uncount](size_t offset, httplib::DataSink& sink) {
            if (offset >= kBodyBytes || stopping_) {
              uncount();
              sink.done();
              return true;
            }
            // The trickle itself: a slow server, not a wait for the benchmark's sake.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::string piece(1024, 'x');
            return sink.write(piece.data(), piece.size());
          },
          [uncount](bool) { uncount(); });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is ignored until the accept loop runs. A bounded start-up wait.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TricklingServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  TricklingServer(const TricklingServer&) = delete;
  TricklingServer& operator=(const TricklingServer&) = delete;

  [[nodiscard]] std::string url(int index) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/photo/" + std::to_string(index);
  }
  [[nodiscard]] int inFlight() const { return inFlight_; }
  /// Waits until bodies are being sent, and a little into them, and gives how many are: a
  /// bounded start-up wait before a shutdown is timed, not a synchronisation of a result.
  int waitUntilBusy() const {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inFlight_ < 1 && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return inFlight_;
  }
  /// Waits, bounded, until the requests a shut-down client left behind are released, so that
  /// they do not count beside the next client's.
  void waitUntilIdle() const {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inFlight_ > 0 && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  [[nodiscard]] int mostInFlight() const { return mostInFlight_; }

 private:
  // 20 pieces 10 ms apart: about 200 ms a body.
  static constexpr size_t kBodyBytes = 20 * 1024;

  httplib::Server server_;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> inFlight_ = 0;
  std::atomic<int> mostInFlight_ = 0;
  std::thread thread_;
};

// Counts the parts that reached a final state (available or failed).
class FinishedParts {
 public:
  void operator()(const ChatMediaUpdate& update) {
    if (update.state.getIf<ChatMediaState::Downloading>()) return;
    {
      std::scoped_lock lock(mutex_);
      ++finished_;
      if (update.state.getIf<ChatMediaState::Failed>()) ++failed_;
    }
    changed_.notify_all();
  }
  bool waitFor(int count, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return finished_ >= count; });
  }
  int failed() {
    std::scoped_lock lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;
  int failed_ = 0;
};

struct RemotePhotos {
  ChatTimeline timeline;
  std::unordered_set<ChatMediaTarget> targets;
};

RemotePhotos remotePhotos(const TricklingServer& server, int count) {
  ChatMessage message = ChatMessage::make(MessageID("m"), ChatRole::assistant, {}, 0, std::nullopt);
  RemotePhotos photos;
  for (int i = 0; i < count; ++i) {
    const ChatContentID id(std::to_string(i));
    message.content.push_back(ChatContent::media(
        id, {.kind = ChatMediaKind::image, .state = ChatMediaState::remotePending(server.url(i))}));
    photos.targets.insert({MessageID("m"), id});
  }
  photos.timeline = ChatTimeline::fromMessages({std::move(message)}, false, std::nullopt, {});
  return photos;
}

std::unique_ptr<ChatMediaStore> startDownloads(const RemotePhotos& photos, FinishedParts& sink) {
  // The server is on this machine: only loopback benchmarks and tests let the fetch reach it.
  auto store = std::make_unique<ChatMediaStore>(
      makeMediaHttpFetch(std::make_shared<brivel::platform::CurlHttpClient>(), {},
                         brivel::platform::PeerAddressPolicy::any),
      [&sink](ChatMediaUpdate update) { sink(update); });
  for (const auto& target : photos.targets) store->allow(target);
  store->observe(photos.timeline, photos.targets);
  return store;
}

// The render engine shut down while it downloads the photos of one prompt: the media rows of
// its first frame's table give the targets, which are reported near and asked for, as the
// user's clicks would.
double engineShutdownMillis(const TricklingServer& server, int count, int& inFlightAtShutdown) {
  namespace agent = brivel::agent;
  std::vector<agent::AgentContent> images;
  for (int i = 0; i < count; ++i) {
    agent::AgentMedia media;
    media.source = agent::AgentMedia::Source::url(server.url(i));
    media.mediaType = "image/jpeg";
    images.push_back(agent::AgentContent::image(std::move(media)));
  }
  agent::AgentEventEntry entry;
  entry.id = agent::AgentEventID("e1");
  entry.event = agent::AgentEvent::prompted({agent::TurnID("t1"), std::nullopt, images});

  std::mutex mutex;
  std::unordered_set<ChatMediaTarget> targets;
  auto engine = std::make_unique<ChatRenderEngine>(
      1000, 6,
      [&](ChatFrame frame) {
        std::scoped_lock lock(mutex);
        for (const auto& update : frame.updates) {
          if (!update.table) continue;
          for (const auto& row : update.table->rows()) {
            if (const auto* media = row->content.getIf<MediaContent>()) {
              targets.insert(media->target);
            }
          }
        }
      },
      std::make_unique<ChatRowMeasurer>(), ChatTimelineReducer(), ChatCalendar::local(),
      makeMediaHttpFetch(std::make_shared<brivel::platform::CurlHttpClient>(), {},
                         brivel::platform::PeerAddressPolicy::any));
  engine->replaceAll({std::move(entry)}, false, std::nullopt);
  engine->flush().get();
  std::unordered_set<ChatMediaTarget> asked;
  {
    std::scoped_lock lock(mutex);
    asked = targets;
  }
  engine->setActiveMediaTargets(asked);
  for (const auto& target : asked) engine->retryMedia(target);
  engine->flush().get();
  inFlightAtShutdown = server.waitUntilBusy();
  const auto start = std::chrono::steady_clock::now();
  engine.reset();
  return millisSince(start);
}

// 50 slow downloads: all of them to the end, then the same again with the store destroyed
// while they are in flight, then once more through a render engine destroyed likewise.
void BM_SlowLoopbackDownloads(benchmark::State& state) {
  constexpr int kDownloads = 50;
  int mostInFlight = 0;
  int failed = 0;
  double allMillis = 0;
  double shutdownMillis = 0;
  int inFlightAtShutdown = 0;
  double engineShutdown = 0;
  int engineInFlightAtShutdown = 0;
  for (auto _ : state) {
    TricklingServer server;
    const auto photos = remotePhotos(server, kDownloads);
    {
      FinishedParts finished;
      const auto start = std::chrono::steady_clock::now();
      auto store = startDownloads(photos, finished);
      if (!finished.waitFor(kDownloads, std::chrono::seconds(60))) {
        state.SkipWithError("the downloads did not finish");
        return;
      }
      allMillis = millisSince(start);
      failed = finished.failed();
    }
    mostInFlight = server.mostInFlight();

    FinishedParts abandoned;
    auto store = startDownloads(photos, abandoned);
    inFlightAtShutdown = server.waitUntilBusy();
    const auto shutdownStart = std::chrono::steady_clock::now();
    store.reset();
    shutdownMillis = millisSince(shutdownStart);
    server.waitUntilIdle();
    engineShutdown = engineShutdownMillis(server, kDownloads, engineInFlightAtShutdown);
    mostInFlight = std::max(mostInFlight, server.mostInFlight());
  }
  state.counters["most_in_flight"] = mostInFlight;
  state.counters["failed"] = failed;
  state.counters["all_done_ms"] = allMillis;
  state.counters["shutdown_ms"] = shutdownMillis;
  state.counters["in_flight_at_shutdown"] = inFlightAtShutdown;
  state.counters["engine_shutdown_ms"] = engineShutdown;
  state.counters["engine_in_flight_at_shutdown"] = engineInFlightAtShutdown;
}
BENCHMARK(BM_SlowLoopbackDownloads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace chat_media_bench
