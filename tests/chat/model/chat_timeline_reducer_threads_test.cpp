#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"
#include "platform/channel.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): event builders

// Timelines handed to another thread are read there (entries built, texts and media bytes
// compared) while the reducer goes on changing the messages they share and writing deltas
// after the texts they hold.
TEST(ChatTimelineReducerThreads, TimelinesAreReadElsewhereWhileTheReducerGoesOn) {
  auto [sender, receiver] = platform::Channel<ChatTimelineReducer::TimelinePtr>::make();
  std::size_t entriesSeen = 0;
  std::size_t tornTexts = 0;
  std::jthread reader([&entriesSeen, &tornTexts, live = std::move(receiver)]() mutable {
    const auto calendar = ChatCalendar::fixedOffset(std::chrono::seconds(0));
    while (auto timeline = live.receive()) {
      for (const auto& entry : ChatEntryBuilder::build(**timeline, calendar)) {
        ++entriesSeen;
        const auto* text = entry.getIf<ChatEntry::Text>();
        if (!text || text->role != ChatRole::assistant) continue;
        // Whole pieces only: a later delta never shows in a timeline made before it.
        std::string pieces;
        while (pieces.size() < text->text.size()) pieces += "word ";
        if (text->text.view() != pieces) ++tornTexts;
      }
      for (const auto& message : (*timeline)->messages()) {
        for (const auto& part : message->content) {
          if (const auto* media = part.getIf<ChatContent::Media>()) (void)(media->media == media->media);
        }
      }
    }
  });

  ChatTimelineReducer reducer([] { return int64_t{0}; });
  const std::vector<uint8_t> png(64, 7);
  int event = 0;
  for (int turn = 0; turn < 40; ++turn) {
    const auto turnId = "t" + std::to_string(turn);
    auto image = agent::AgentContent::image({agent::AgentMedia::Source::bytes(png), "image/png", {}});
    sender.send(reducer.applyDurable(entry(
        "p" + turnId, agent::AgentEvent::prompted({agent::TurnID(turnId), std::nullopt, {image}}))));
    for (int piece = 0; piece < 10; ++piece) {
      sender.send(reducer.applyDelta(contentDelta(turnId, "L", "B", "word ")));
    }
    sender.send(reducer.applyDurable(entry("e" + std::to_string(++event), turnEnded(turnId))));
  }
  sender.finish();
  reader.join();
  EXPECT_GT(entriesSeen, 0U);
  EXPECT_EQ(tornTexts, 0U);
}

}  // namespace
}  // namespace brivel::chat
