// Two transcripts open at once over the app's one display cache, both showing the same
// screenshot: one decode serves both, and closing one leaves the other's image in place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/messages/stored_media_bytes.hpp"
#include "chat/media/chat_media_display_cache.hpp"
#include "chat/media/media_content.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/session/chat_host_view.hpp"
#include "platform/channel.hpp"
#include "platform/uuid.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;
using Live = platform::Channel<agent::AgentEventStreamItem>;

// A window with a title bar, lines of "text" and a photo, as PNG bytes.
std::string screenshotBytes() {
  QImage image(800, 500, QImage::Format_RGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.fillRect(0, 0, 800, 36, QColor(70, 110, 190));
  for (int line = 0; line < 18; ++line) {
    painter.fillRect(40, 60 + line * 24, 300 + (line * 97) % 400, 12, QColor(60, 70, 90));
  }
  painter.end();
  // A noisy photo in a corner, as screenshots have, so the PNG is as large as theirs are.
  uint32_t noise = 1;
  for (int y = 360; y < 480; ++y) {
    for (int x = 600; x < 780; ++x) {
      noise = noise * 1'664'525u + 1'013'904'223u;
      image.setPixel(x, y, noise >> 8);
    }
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data().toStdString();
}

// One turn: the user asks, a screenshot tool answers with the picture, the model replies.
std::vector<agent::AgentEventEntry> history(const std::string& png) {
  return {entry("p", prompted("t", {"What does the window show?"})),
          entry("c", toolCompleted("t", "shot", "screenshot", agent::JSONValue::object({}))),
          entry("r", toolSucceededWith("shot",
                                       {agent::AgentContent::text("Captured."), imageItem(png)})),
          entry("a", textCompleted("t", "c", "b", "A window with a blue title bar.")),
          entry("e", turnEnded("t"))};
}

TranscriptSource sourceOf(std::vector<agent::AgentEventEntry> entries,
                          std::shared_ptr<Live::Receiver> receiver) {
  return {
      .eventStream =
          [entries, receiver](int64_t) {
            return agent::StartedEventStream{entries, std::move(*receiver)};
          },
      .loadLatest = [entries](const auto&, int64_t) { return entries; },
      .loadBefore = [](const agent::AgentEventID&,
                       int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .loadFromStart = [](const auto&, const auto&,
                          int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .retryLastUserTurn = [] {},
  };
}

// The image the host shows on screen, if its pixels are in.
const MediaContent* shownImage(const ChatHostView& host) {
  const auto& list = host.controller().listView();
  const auto visible = list.visibleRowIDs();
  for (const auto& row : list.rows()) {
    const auto* media = row->content.getIf<MediaContent>();
    if (media && media->displayAsset && media->displayAsset->image &&
        std::find(visible.begin(), visible.end(), row->id) != visible.end()) {
      return media;
    }
  }
  return nullptr;
}

TEST(ChatHostSharedImages, TwoTranscriptsShowOneDecodeAndClosingOneKeepsTheOthers) {
  testing::ensureApplication<QApplication>();
  runtime::ManualMainQueue main;
  const auto cache = std::make_shared<ChatMediaDisplayCache>();
  const ChatSessionController::Options options{.renderWorker = std::make_shared<ChatRenderWorker>(),
                                               .mediaDisplayCache = cache};
  const auto entries = history(screenshotBytes());
  std::vector<Live::Sender> senders;  // keep the live streams open
  std::vector<std::unique_ptr<ChatHostView>> hosts;
  for (int index = 0; index < 2; ++index) {
    auto [sender, receiver] = Live::make();
    senders.push_back(sender);
    hosts.push_back(std::make_unique<ChatHostView>(
        sourceOf(entries, std::make_shared<Live::Receiver>(std::move(receiver))), main.executor(),
        options));
    hosts.back()->resize(560, 640);
    hosts.back()->show();
  }
  ASSERT_TRUE(main.runUntil([&] { return shownImage(*hosts[0]) && shownImage(*hosts[1]); }))
      << "both transcripts show the screenshot";
  if (const char* folder = std::getenv("BRIVEL_LIST_SHOTS")) {
    QDir().mkpath(folder);
    hosts[1]->grab().save(QDir(folder).filePath("shared-image.png"));
  }
  const auto cost = shownImage(*hosts[0])->displayAsset->byteCount();
  EXPECT_EQ(cache->entryCount(), 1u) << "decoded once for both";
  EXPECT_EQ(cache->pinnedBytes(), cost);

  hosts[0].reset();
  EXPECT_EQ(cache->pinnedBytes(), cost) << "the other transcript still shows it";
  main.drain();
  EXPECT_TRUE(shownImage(*hosts[1]));
  hosts[1].reset();
  EXPECT_EQ(cache->pinnedBytes(), 0u);
}

// The history as the event log gives it back: its lines stored in a file and read from there,
// so the screenshot's bytes stay in the file and are read where the preview is decoded.
TEST(ChatHostSharedImages, AScreenshotLeftInItsSegmentShows) {
  testing::ensureApplication<QApplication>();
  const auto path = std::filesystem::temp_directory_path() /
                    ("brivel-segment-" + platform::newUuidV4() + ".jsonl");
  std::string text;
  for (const auto& stored : history(screenshotBytes())) {
    text += agent::encodeEventSegmentLine(agent::AgentEventSegmentLine{stored});
  }
  std::ofstream(path, std::ios::binary) << text;
  std::vector<agent::AgentEventEntry> entries;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start) + 1;
    const auto line = std::string_view(text).substr(start, end - start);
    auto read = agent::decodeEventSegmentLine(line, agent::StoredLinePlace{path, start});
    entries.push_back(std::get<agent::AgentEventEntry>(std::move(read.record)));
    start = end;
  }
  const auto* result = entries.at(2).event.getIf<agent::ToolCallExecutionCompleted>();
  ASSERT_NE(result->result.contentIf()->at(1).mediaIf()->source.storedIf(), nullptr);

  runtime::ManualMainQueue main;
  const ChatSessionController::Options options{
      .renderWorker = std::make_shared<ChatRenderWorker>(),
      .mediaDisplayCache = std::make_shared<ChatMediaDisplayCache>()};
  auto [sender, receiver] = Live::make();
  ChatHostView host(sourceOf(entries, std::make_shared<Live::Receiver>(std::move(receiver))),
                    main.executor(), options);
  host.resize(560, 640);
  host.show();
  ASSERT_TRUE(main.runUntil([&] { return shownImage(host) != nullptr; }));
  EXPECT_EQ(shownImage(host)->displayAsset->pointSize.width, 800);
  if (const char* folder = std::getenv("BRIVEL_LIST_SHOTS")) {
    QDir().mkpath(folder);
    host.grab().save(QDir(folder).filePath("stored-image.png"));
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace brivel::chat
