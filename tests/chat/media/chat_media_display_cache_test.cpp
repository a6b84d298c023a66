// Transcripts sharing one display cache, each through a store of its own: one decode serves
// every transcript that asks, and what one transcript pins stays until that transcript lets go.
#include "chat/media/chat_media_display_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/messages/stored_media_bytes.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/media/media_test_support.hpp"
#include "chat/text/qt_application.hpp"
#include "platform/base64.hpp"
#include "platform/uuid.hpp"

namespace brivel::chat {
namespace {

using media_testing::availableImage;
using media_testing::DecodeGate;
using media_testing::DecodeInbox;
using media_testing::encodedImage;
using media_testing::target;

// The gate's decoder, for a cache.
ChatMediaDisplayCache::Decoder through(DecodeGate& gate) {
  return [&gate](const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& type,
                 ChatMediaDisplayRequest request) { return gate.decode(bytes, type, request); };
}

class ChatMediaDisplayCacheTest : public ::testing::Test {
 protected:
  ChatMediaDisplayCacheTest() { testing::ensureApplication(); }

  // A 100 x 100 decode (40,000 bytes) of a source of its own.
  static ChatMedia square(int index) {
    return availableImage(encodedImage(100 + index, 100 + index));
  }
  static constexpr SizeF kBox{50, 50};
};

TEST_F(ChatMediaDisplayCacheTest, EveryTranscriptAskingForAnImageGetsItFromOneDecode) {
  DecodeGate decoder;
  const auto cache = std::make_shared<ChatMediaDisplayCache>(through(decoder));
  ChatMediaDisplayStore left(cache);
  ChatMediaDisplayStore right(cache);
  DecodeInbox leftInbox;
  DecodeInbox rightInbox;
  left.decodeOffThread([&](MediaDecodeResult result) { leftInbox.add(std::move(result)); });
  right.decodeOffThread([&](MediaDecodeResult result) { rightInbox.add(std::move(result)); });
  const auto image = square(0);
  // The same rows' names in both transcripts: each transcript's rows are its own.
  const auto row = target("m", "a");
  const auto other = target("m", "b");
  EXPECT_FALSE(left.asset(image, kBox, 2.0, row));
  EXPECT_FALSE(right.asset(image, kBox, 2.0, row));
  EXPECT_FALSE(right.asset(image, kBox, 2.0, other));
  EXPECT_TRUE(left.isDecoding(image, kBox));
  decoder.open();

  auto leftResults = leftInbox.waitFor(1);
  auto rightResults = rightInbox.waitFor(1);
  ASSERT_EQ(leftResults.size(), 1u);
  ASSERT_EQ(rightResults.size(), 1u);
  EXPECT_EQ(left.accept(std::move(leftResults[0])), std::unordered_set{row});
  EXPECT_EQ(right.accept(std::move(rightResults[0])), (std::unordered_set{row, other}));
  for (auto* store : {&left, &right}) {
    const auto asset = store->asset(image, kBox, 2.0, row);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->image);
  }
  EXPECT_EQ(decoder.entered(), 1);
  EXPECT_EQ(cache->pinnedBytes(), 40'000u) << "one decode, pinned by both";

  // A third transcript asking later finds it without a decode or a delivery.
  ChatMediaDisplayStore late(cache);
  DecodeInbox lateInbox;
  late.decodeOffThread([&](MediaDecodeResult result) { lateInbox.add(std::move(result)); });
  const auto asset = late.asset(image, kBox, 2.0, row);
  ASSERT_TRUE(asset);
  EXPECT_TRUE(asset->image);
  EXPECT_EQ(decoder.entered(), 1);
  EXPECT_EQ(lateInbox.count(), 0u);
}

// Budget for two decodes beside the pinned ones. Each transcript's pins count on their own: one
// letting go leaves the other's, and entries nobody pins make way for new ones while pinned ones
// stay.
TEST_F(ChatMediaDisplayCacheTest, PinsCountPerTranscriptAndEvictionSkipsPinnedImages) {
  DecodeGate decoder;
  decoder.open();
  const auto cache = std::make_shared<ChatMediaDisplayCache>(through(decoder), 100'000);
  ChatMediaDisplayStore left(cache);
  ChatMediaDisplayStore right(cache);
  const auto shown = square(0);
  const auto row = target("m", "a");
  ASSERT_TRUE(left.asset(shown, kBox, 2.0, row)->image);
  ASSERT_TRUE(right.asset(shown, kBox, 2.0, row)->image);
  left.keepDecodesFor({});
  EXPECT_EQ(cache->pinnedBytes(), 40'000u) << "the right transcript still shows it";

  // Far rows of the left transcript read many more images through the cache.
  for (int index = 1; index < 8; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(left.asset(square(index), kBox));
    EXPECT_LE(cache->cachedBytes() - cache->pinnedBytes(), 100'000u);
  }
  EXPECT_EQ(decoder.entered(), 8);
  const auto kept = left.asset(shown, kBox);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->image) << "the pinned image was never evicted";
  EXPECT_EQ(decoder.entered(), 8);

  // With the right transcript letting go too, it may go.
  right.keepDecodesFor({});
  EXPECT_EQ(cache->pinnedBytes(), 0u);
  for (int index = 8; index < 11; ++index) ASSERT_TRUE(left.asset(square(index), kBox));
  ASSERT_TRUE(left.asset(shown, kBox));
  EXPECT_EQ(decoder.entered(), 12) << "evicted once nobody pinned it";
}

TEST_F(ChatMediaDisplayCacheTest, ClosingATranscriptLetsGoOfAllItHeld) {
  DecodeGate decoder;
  decoder.open();
  const auto cache = std::make_shared<ChatMediaDisplayCache>(through(decoder), 100'000);
  ChatMediaDisplayStore staying(cache);
  auto leaving = std::make_optional<ChatMediaDisplayStore>(cache);
  ASSERT_TRUE(leaving->asset(square(0), kBox, 2.0, target("m", "a"))->image);
  ASSERT_TRUE(leaving->asset(square(1), kBox, 2.0, target("m", "b"))->image);
  const auto row = target("m", "c");
  EXPECT_TRUE(staying.asset(square(2), kBox, 2.0, row)->image) << "pins pass the budget";
  EXPECT_EQ(cache->pinnedBytes(), 120'000u);

  leaving.reset();
  EXPECT_EQ(cache->pinnedBytes(), 40'000u);
  EXPECT_EQ(cache->cachedBytes(), 120'000u) << "what it showed stays, within the budget";
  EXPECT_TRUE(staying.asset(square(2), kBox, 2.0, row)->image);
}

// A transcript that goes while its decode runs is handed nothing; its decodes still queued
// are dropped, and the decodes other transcripts wait for run.
TEST_F(ChatMediaDisplayCacheTest, ATranscriptClosedMidDecodeGetsNoResult) {
  DecodeGate decoder;
  const auto cache = std::make_shared<ChatMediaDisplayCache>(through(decoder));
  ChatMediaDisplayStore staying(cache);
  DecodeInbox stayingInbox;
  staying.decodeOffThread([&](MediaDecodeResult result) { stayingInbox.add(std::move(result)); });
  std::atomic<int> deliveredToClosed = 0;
  {
    ChatMediaDisplayStore closing(cache);
    closing.decodeOffThread([&](MediaDecodeResult) { ++deliveredToClosed; });
    EXPECT_FALSE(closing.asset(square(0), kBox, 2.0, target("m", "a")));
    ASSERT_TRUE(decoder.waitForEntered());
    EXPECT_FALSE(closing.asset(square(1), kBox, 2.0, target("m", "b")));
    EXPECT_FALSE(staying.asset(square(2), kBox, 2.0, target("m", "c")));
  }
  decoder.open();
  auto results = stayingInbox.waitFor(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(staying.accept(std::move(results[0])), std::unordered_set{target("m", "c")});
  EXPECT_EQ(deliveredToClosed, 0);
  EXPECT_EQ(decoder.entered(), 2)
      << "the running decode ran out, the queued one of the closed did not";
}

// An image of stored history is read from its file on the decode thread; once the file is gone
// its row gets no pixels, as for bytes that do not decode, and shows "Preview unavailable".
TEST_F(ChatMediaDisplayCacheTest, StoredImagesAreReadWhereTheyAreDecoded) {
  const auto bytes = encodedImage(120, 80);
  const auto path = std::filesystem::temp_directory_path() /
                    ("brivel-stored-image-" + platform::newUuidV4() + ".jsonl");
  std::string text = "{\"_0\":\"";
  for (const char character : platform::encodeBase64(*bytes)) {
    if (character == '/') text += '\\';  // as the event log writes it
    text += character;
  }
  const auto start = std::string("{\"_0\":\"").size();
  const agent::StoredMediaBytes place{path, start, text.size() - start, bytes->size()};
  const auto stored = ChatMedia{.kind = ChatMediaKind::image,
                                .state = ChatMediaState::available(ChatMediaResource::stored(
                                    agent::AgentMedia::Source::stored(place), "image/png"))};
  const struct {
    const char* name;
    bool isFileKept;
  } cases[] = {{"kept", true}, {"gone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary) << text << "\"}\n";
    if (!c.isFileKept) std::filesystem::remove(path);
    const auto cache = std::make_shared<ChatMediaDisplayCache>();
    ChatMediaDisplayStore store(cache);
    DecodeInbox inbox;
    store.decodeOffThread([&](MediaDecodeResult result) { inbox.add(std::move(result)); });
    const auto row = target("m", "a");
    EXPECT_FALSE(store.asset(stored, kBox, 2.0, row));
    auto results = inbox.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    (void)store.accept(std::move(results[0]));
    EXPECT_FALSE(store.isDecoding(stored, kBox));
    const auto asset = store.asset(stored, kBox, 2.0, row);
    EXPECT_EQ(asset.has_value(), c.isFileKept);
    if (asset) {
      EXPECT_EQ(asset->pointSize.width, 120);
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace brivel::chat
