#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat/media/chat_media_display_cache.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/media/media_test_support.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

using media_testing::DecodeInbox;
using media_testing::encodedImage;
using media_testing::target;

// Transcripts on threads of their own (engines on different workers) share one cache: each
// scrolls its near rows over the same images, decoding off its thread, while another thread
// opens transcripts that go at once, mid-decode. Every near row gets its pixels, and once all
// have gone nothing is pinned.
TEST(ChatMediaDisplayCacheThreads, TranscriptsOnSeveralThreadsShareDecodesAndPins) {
  testing::ensureApplication();
  constexpr int kImages = 6;
  constexpr int kRounds = 12;
  std::vector<ChatMedia> images;
  for (int index = 0; index < kImages; ++index) {
    images.push_back({.kind = ChatMediaKind::image,
                      .state = ChatMediaState::available(
                          ChatMediaResource::bytes(encodedImage(60 + index, 40), "image/png"))});
  }
  const auto cache =
      std::make_shared<ChatMediaDisplayCache>(ChatMediaDisplayCache::Decoder{}, 4 * 1024 * 1024);
  const SizeF box{30, 20};
  std::vector<int> shown(4, 0);
  {
    std::vector<std::jthread> transcripts;
    for (std::size_t thread = 0; thread < shown.size(); ++thread) {
      transcripts.emplace_back([&, thread] {
        DecodeInbox inbox;
        ChatMediaDisplayStore store(cache);
        store.decodeOffThread([&inbox](MediaDecodeResult result) { inbox.add(std::move(result)); });
        for (int round = 0; round < kRounds; ++round) {
          const int first = static_cast<int>(thread) + round;
          std::unordered_set<ChatMediaTarget> near;
          for (int row = first; row < first + 2; ++row)
            near.insert(target("m", std::to_string(row)));
          store.keepDecodesFor(near);
          for (int row = first; row < first + 2; ++row) {
            const auto& image = images[static_cast<std::size_t>(row % kImages)];
            const auto requester = target("m", std::to_string(row));
            for (int attempt = 0; attempt < 20; ++attempt) {
              const auto asset = store.asset(image, box, 2.0, requester);
              if (asset && asset->image) {
                ++shown[thread];
                break;
              }
              // A row that asked is handed the decode, also when it landed before it was awaited.
              for (auto& result : inbox.waitFor(1)) (void)store.accept(std::move(result));
            }
          }
        }
      });
    }
    transcripts.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        DecodeInbox inbox;
        ChatMediaDisplayStore store(cache);
        store.decodeOffThread([&inbox](MediaDecodeResult result) { inbox.add(std::move(result)); });
        (void)store.asset(images[static_cast<std::size_t>(round % kImages)], {90, 60}, 2.0,
                          target("x", std::to_string(round)));
      }
    });
  }
  for (std::size_t thread = 0; thread < shown.size(); ++thread) {
    SCOPED_TRACE(thread);
    EXPECT_EQ(shown[thread], 2 * kRounds) << "every near row got its pixels";
  }
  EXPECT_EQ(cache->pinnedBytes(), 0u);
  EXPECT_LE(cache->cachedBytes(), 4u * 1024 * 1024);
}

}  // namespace
}  // namespace brivel::chat
