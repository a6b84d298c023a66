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
#include <memory>
#include <string>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/media/chat_media_display_cache.hpp"
#include "chat/media/media_content.hpp"
#include "chat/rows/chat_render_worker.hpp"
#include "chat/session/chat_host_view.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;
using Live = platform::Channel<agent::AgentEventStreamItem>;

// A window with a title bar and lines of "text", as PNG bytes.
std::string screenshotBytes() {
  QImage image(800, 500, QImage::Format_RGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.fillRect(0, 0, 800, 36, QColor(70, 110, 190));
  for (int line = 0; line < 18; ++line) {
    painter.fillRect(40, 60 + line * 24, 300 + (line * 97) % 400, 12, QColor(60, 70, 90));
  }
  painter.end();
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

}  // namespace
}  // namespace brivel::chat
