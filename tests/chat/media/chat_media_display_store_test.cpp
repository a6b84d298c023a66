/*
 * Checks how available image parts become bitmaps sized for display, and how long those bitmaps
 * stay cached. A target size and scale become one pixel limit, a decoder turns the bytes into an
 * asset for that limit, and the store remembers the outcome per request, failures included.
 * Without decodeOffThread the tests expect the asset from the asking call itself; with it, a near
 * row's ask returns nothing and the result arrives through a callback that the test passes to
 * accept. keepDecodesFor names the near rows first, since that set decides which bitmaps are
 * pinned beyond the byte budget and which queued decodes still run.
 */
#include "chat/media/chat_media_display_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat/media/media_image_decoder.hpp"
#include "chat/media/media_test_support.hpp"
#include "chat/text/qt_application.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

using media_testing::availableImage;
using media_testing::bytesOf;
using media_testing::DecodeInbox;
using media_testing::encodedImage;

// The default decoder behind a call counter.
struct CountingDecoder {
  // Shared with the lambda that make returns, so the test still reads the count after the store
  // has taken the decoder. A plain int is enough because the tests using it never turn on
  // off-thread decoding; those that do count with an atomic or under a mutex.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  ChatMediaDisplayStore::Decoder make() const {
    return
        [calls = calls](const ChatMediaResource::Bytes& bytes,
                        const std::optional<std::string>& type, ChatMediaDisplayRequest request) {
          ++*calls;
          return MediaImageDecoder::decode(bytes, type, request);
        };
  }
};

class ChatMediaDisplayStoreTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this call comes before the body of every
  // TEST_F here.
  ChatMediaDisplayStoreTest() { testing::ensureApplication(); }
};

TEST(ChatMediaDisplayRequest, LongestSideTimesScaleRoundedUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    // A scale below 1 counts as 1: 100 x 40 at 0.5 gives 100, not 50. A side that is not finite
    // spoils the whole size, so NaN x 10 at 2 gives 1 and not 20. Zero and negative sizes also end
    // at 1, which keeps the limit positive.
    SizeF size;
    double scale;
    int64_t expected;
  } cases[] = {
      {{300, 200}, 2, 600}, {{100.2, 50}, 1, 101}, {{100, 40}, 0.5, 100}, {{0, 0}, 2, 1},
      {{-5, -3}, 2, 1},     {{nan, 10}, 2, 1},     {{inf, 10}, 2, 1},     {{nan, nan}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " @" << c.scale);
    EXPECT_EQ(ChatMediaDisplayRequest::forTarget(c.size, c.scale).maxPixelSize, c.expected);
  }
}

TEST_F(ChatMediaDisplayStoreTest, DecodesAtDisplaySizeOncePerRequest) {
  CountingDecoder decoder;
  ChatMediaDisplayStore store(decoder.make());
  const auto media = availableImage(encodedImage(1000, 500));
  const auto asset = store.asset(media, {300, 150}, 2.0);
  ASSERT_TRUE(asset);
  // The limit is 300 * 2 = 600 for the longest side, so 1000 x 500 shrinks to 600 x 300. pointSize
  // keeps the source's own size, whatever the decode was reduced to.
  EXPECT_EQ(asset->pixelSize, (SizeF{600, 300}));
  EXPECT_EQ(asset->pointSize, (SizeF{1000, 500}));
  EXPECT_TRUE(asset->id.starts_with("image-bytes-"));
  // The id ends with the media type, the requested limit and the decoded size, so two decodes of
  // the same bytes at different limits get different ids.
  EXPECT_TRUE(asset->id.ends_with("-image/png-600-600x300")) << asset->id;
  ASSERT_TRUE(asset->image);
  EXPECT_EQ(asset->image->width, 600);
  // Four bytes per pixel and no padding between rows: 720,000 bytes. The budget figures in the
  // later tests rest on this.
  EXPECT_EQ(asset->image->byteCount(), 600u * 300u * 4u);

  // Assets compare equal even when their pixels differ, so this line alone does not prove a cache
  // hit; the unchanged call count does.
  EXPECT_EQ(store.asset(media, {300, 150}, 2.0), asset);
  EXPECT_EQ(*decoder.calls, 1);
  // Another size is another request.
  const auto tiny = store.asset(media, {0, 0}, 2.0);
  ASSERT_TRUE(tiny);
  // With a limit of 1 the short side would come to half a pixel, yet it is kept at 1 so that the
  // bitmap is not empty.
  EXPECT_TRUE(tiny->id.ends_with("-1-1x1")) << tiny->id;
  EXPECT_EQ(*decoder.calls, 2);
  // A small image is never enlarged by decoding.
  const auto small = store.asset(availableImage(encodedImage(40, 20)), {300, 150}, 2.0);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixelSize, (SizeF{40, 20}));
}

TEST_F(ChatMediaDisplayStoreTest, GivesNoneForPartsWithoutDecodableBytes) {
  CountingDecoder decoder;
  ChatMediaDisplayStore store(decoder.make());
  const auto bytes = encodedImage(10, 10);
  // The first three are of the wrong kind although their bytes are there. The others are not in
  // the available state, and bytes attached to a ready or failed state do not count.
  const ChatMedia untouched[] = {
      {.kind = ChatMediaKind::file, .state = availableImage(bytes).state},
      {.kind = ChatMediaKind::audio, .state = availableImage(bytes).state},
      {.kind = ChatMediaKind::video, .state = availableImage(bytes).state},
      media_testing::remoteImage("https://example.com/a.png"),
      {.state = ChatMediaState::downloading("https://example.com/a.png", 0.5)},
      {.state = ChatMediaState::ready(ChatMediaResource::bytes(bytes, "image/png"))},
      {.state = ChatMediaState::failed("no", ChatMediaResource::bytes(bytes, "image/png"))},
  };
  for (const auto& media : untouched) EXPECT_FALSE(store.asset(media, {100, 100}));
  // Parts turned away for their kind or state leave no entry behind, unlike the failures below.
  EXPECT_EQ(store.entryCount(), 0u);

  // A URL is never fetched here: remembered as a failure without decoding.
  EXPECT_FALSE(store.asset(
      {.state = ChatMediaState::available(ChatMediaResource::url("https://example.com/a.png"))},
      {100, 100}));
  EXPECT_EQ(store.entryCount(), 1u);
  EXPECT_EQ(*decoder.calls, 0);

  const auto garbage = availableImage(bytesOf("this is not an image"));
  EXPECT_FALSE(store.asset(garbage, {100, 100}));
  EXPECT_FALSE(store.asset(garbage, {100, 100}));
  // Two asks, one decode: a failure is remembered like a success. It is remembered per request, so
  // the larger size below tries the same bytes again.
  EXPECT_EQ(*decoder.calls, 1);
  EXPECT_FALSE(store.asset(garbage, {200, 100}));
  EXPECT_EQ(*decoder.calls, 2);
}

// A PNG whose header claims a huge bitmap, the way a decompression bomb does.
ChatMediaResource::Bytes pngClaiming(uint32_t width, uint32_t height) {
  // Dereferencing copies the encoded bytes, so the header is patched in a private copy.
  auto bytes = *encodedImage(8, 8);
  const auto put32 = [&](std::size_t at, uint32_t value) {
    // PNG stores integers with the highest byte first: 20000 is 0x4E20 and is written as 00 00 4E
    // 20.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  // The IHDR chunk: length at 8, type at 12, width at 16, height at 20, CRC at 29.
  put32(16, width);
  put32(20, height);
  // The lookup table of the standard reflected CRC-32, which PNG uses for its chunks.
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  uint32_t crc = 0xffffffffu;
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from 12 to 28, but not its
  // length. Left stale, it would give a decoder a reason to refuse the file that has nothing to do
  // with the claimed size.
  for (std::size_t i = 12; i < 29; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  put32(29, crc ^ 0xffffffffu);
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

TEST_F(ChatMediaDisplayStoreTest, RefusesSourcesPastThePixelLimit) {
  // The claim is 400 million pixels, or 1.6 GB at four bytes each. The request asks for 600 at
  // most, so a small target does not excuse a huge source.
  EXPECT_FALSE(MediaImageDecoder::decode(pngClaiming(20000, 20000), "image/png", {600}));
  EXPECT_FALSE(MediaImageDecoder::decode(bytesOf(""), "image/png", {600}));
}

TEST_F(ChatMediaDisplayStoreTest, NamesAnUnknownMediaTypeInTheID) {
  const auto asset = MediaImageDecoder::decode(encodedImage(20, 10), std::nullopt, {600});
  ASSERT_TRUE(asset);
  EXPECT_TRUE(asset->id.ends_with("-unknown-600-20x10")) << asset->id;
  auto other = *asset;
  other.image = std::make_shared<MediaPixels>();
  // Equality leaves the bitmap out: an asset holding an empty one still equals the original.
  EXPECT_EQ(other, *asset);
}

TEST_F(ChatMediaDisplayStoreTest, EvictsLeastRecentlyUsedPastItsByteBudget) {
  // Each 100 x 100 decode holds 40,000 bytes: the budget keeps two.
  CountingDecoder decoder;
  ChatMediaDisplayStore store(decoder.make(), 100'000);
  const auto a = availableImage(encodedImage(100, 100));
  // The sources differ by one pixel in a side, so they are three different images with decodes of
  // nearly the same size.
  const auto b = availableImage(encodedImage(100, 101));
  const auto c = availableImage(encodedImage(101, 100));
  ASSERT_TRUE(store.asset(a, {50, 50}, 2.0));
  ASSERT_TRUE(store.asset(b, {50, 50}, 2.0));
  ASSERT_TRUE(store.asset(a, {50, 50}, 2.0));  // a is now the most recent
  ASSERT_TRUE(store.asset(c, {50, 50}, 2.0));
  EXPECT_EQ(*decoder.calls, 3);
  EXPECT_LE(store.cachedBytes(), 100'000u);
  EXPECT_EQ(store.entryCount(), 2u);
  // a is asked before b because asking for b decodes it again, which pushes another entry out of
  // the full cache.
  ASSERT_TRUE(store.asset(a, {50, 50}, 2.0));
  EXPECT_EQ(*decoder.calls, 3);
  ASSERT_TRUE(store.asset(b, {50, 50}, 2.0));  // b went first
  EXPECT_EQ(*decoder.calls, 4);
}

// The same row number gives an equal target, so a row that asks again is recognised as the holder
// of its earlier pin.
ChatMediaTarget rowTarget(int row) { return {MessageID("m"), ChatContentID(std::to_string(row))}; }

TEST_F(ChatMediaDisplayStoreTest, NearRowsAlwaysHoldPixelsAndTheRestKeepToTheBudget) {
  // Each 100 x 100 decode holds 40,000 bytes: the budget keeps two beyond what rows pin.
  CountingDecoder decoder;
  ChatMediaDisplayStore store(decoder.make(), 100'000);
  // Square sources of several sizes, each decoded to 100 x 100.
  std::vector<ChatMedia> images;
  for (int side = 100; side <= 600; side += 100) {
    images.push_back(availableImage(encodedImage(side, side)));
  }
  // Has to come before the rows ask: it is what makes them near, and so lets their decodes be
  // pinned.
  store.keepDecodesFor({rowTarget(0), rowTarget(1), rowTarget(2)});
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const auto asset =
        store.asset(images[static_cast<std::size_t>(row)], {50, 50}, 2.0, rowTarget(row));
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->image) << "what the windows show has its pixels, past the budget too";
    // The third row brings the pinned total to 120,000, already past the 100,000 budget. Pinned
    // bytes are not charged to it.
    EXPECT_EQ(store.pinnedBytes(), 40'000u * static_cast<std::size_t>(row + 1));
  }
  // Far rows read three more images; only two of them stay beside the pinned ones.
  for (std::size_t index = 3; index < 6; ++index) {
    ASSERT_TRUE(store.asset(images[index], {50, 50}, 2.0));
    EXPECT_LE(store.cachedBytes() - store.pinnedBytes(), 100'000u);
  }
  // Three pinned decodes plus two others. The third far image would have raised the unpinned share
  // to 120,000, so one of them had to go.
  EXPECT_EQ(store.cachedBytes(), 120'000u + 80'000u);
  // A row asked again at another size moves its pin to the new decode.
  ASSERT_TRUE(store.asset(images[1], {25, 25}, 2.0, rowTarget(1)));
  // Rows 0 and 2 keep 40,000 each, and row 1 now holds 50 x 50 x 4 = 10,000. Its former bitmap is
  // no longer pinned and counts against the budget again.
  EXPECT_EQ(store.pinnedBytes(), 80'000u + 10'000u);
  // Rows that leave let their pixels go down to the budget.
  store.keepDecodesFor({});
  EXPECT_EQ(store.pinnedBytes(), 0u);
  // Clearing the near set trims the cache by itself; no further ask is needed.
  EXPECT_LE(store.cachedBytes(), 100'000u);
  EXPECT_EQ(*decoder.calls, 7);
}

TEST_F(ChatMediaDisplayStoreTest, ScrollingBackAndForthOverNearRowsDecodesEachImageOnce) {
  // Six images, room for four; the near set slides over three rows and back, ten times.
  CountingDecoder decoder;
  ChatMediaDisplayStore store(decoder.make(), 170'000);
  std::vector<ChatMedia> images;
  for (int index = 0; index < 6; ++index) {
    images.push_back(availableImage(encodedImage(100, 100 + index)));
  }
  for (int swing = 0; swing < 10; ++swing) {
    const int first = swing % 2;  // rows 0-2, then 1-3
    std::unordered_set<ChatMediaTarget> near;
    for (int row = first; row < first + 3; ++row) near.insert(rowTarget(row));
    // The row that just left loses its pin but stays cached, because four decodes of at most
    // 40,000 bytes fit into 170,000. That is why it costs nothing when it returns.
    store.keepDecodesFor(near);
    for (int row = first; row < first + 3; ++row) {
      SCOPED_TRACE(::testing::Message() << "swing " << swing << " row " << row);
      const auto asset =
          store.asset(images[static_cast<std::size_t>(row)], {50, 50}, 2.0, rowTarget(row));
      ASSERT_TRUE(asset);
      EXPECT_TRUE(asset->image);
    }
    EXPECT_LE(store.cachedBytes(), 170'000u);
  }
  // Ten swings of three rows make 30 asks, and all but the first for each image are answered from
  // the cache.
  EXPECT_EQ(*decoder.calls, 4) << "rows 0 to 3, once each";
}

}  // namespace
}  // namespace brivel::chat

namespace brivel::chat {
namespace {

TEST_F(ChatMediaDisplayStoreTest, DecodesOffThreadForTheRowsThatAsk) {
  // The decode waits until both near rows have asked, so that neither finds it done already.
  std::promise<void> open;
  // Atomic because the decoder runs on another thread than the test that reads the count.
  auto calls = std::make_shared<std::atomic<int>>(0);
  ChatMediaDisplayStore store(
      [opened = open.get_future().share(), calls](const ChatMediaResource::Bytes& bytes,
                                                  const std::optional<std::string>& type,
                                                  ChatMediaDisplayRequest request) {
        ++*calls;
        opened.wait();
        return MediaImageDecoder::decode(bytes, type, request);
      });
  DecodeInbox delivered;
  store.decodeOffThread([&](MediaDecodeResult result) { delivered.add(std::move(result)); });
  const auto media = availableImage(encodedImage(400, 200));
  const auto row = media_testing::target("m", "a");
  const auto other = media_testing::target("m", "b");

  // A row far away reads the cache only; the near ones start one decode between them.
  EXPECT_FALSE(store.asset(media, {200, 100}, 2.0));
  // True although the far ask started no decode: it tells that an image with usable bytes has no
  // outcome yet, not that a thread is at work.
  EXPECT_TRUE(store.isDecoding(media, {200, 100}));
  EXPECT_FALSE(store.asset(media, {200, 100}, 2.0, row));
  EXPECT_FALSE(store.asset(media, {200, 100}, 2.0, other));
  open.set_value();
  auto results = delivered.waitFor(1);
  ASSERT_EQ(results.size(), 1u);
  // The result reaches the cache through accept, called here on the test's own thread. It returns
  // the targets that were waiting, both of them for the single decode, so the caller knows which
  // rows to refresh.
  EXPECT_EQ(store.accept(std::move(results[0])), (std::unordered_set{row, other}));
  EXPECT_FALSE(store.isDecoding(media, {200, 100}));
  const auto asset = store.asset(media, {200, 100}, 2.0);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->pixelSize, (SizeF{400, 200}));
  EXPECT_EQ(*calls, 1);
  // Not an image: no decode at all, and nothing pending.
  const ChatMedia file{.kind = ChatMediaKind::file, .state = media.state};
  EXPECT_FALSE(store.isDecoding(file, {200, 100}));
}

// Rows that scroll far away before their decode starts leave nothing to decode; a decode already
// running when its rows left runs out into the cache without being handed back.
TEST_F(ChatMediaDisplayStoreTest, DropsQueuedDecodesOfRowsThatLeftTheViewport) {
  // The gate's state is declared before the store, so it is destroyed after it; the decoder refers
  // to these locals from another thread.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool isOpen = false;
  bool hasEntered = false;
  std::vector<int64_t> decodedSizes;
  ChatMediaDisplayStore store([&](const ChatMediaResource::Bytes& bytes,
                                  const std::optional<std::string>& type,
                                  ChatMediaDisplayRequest request) {
    std::unique_lock lock(gateMutex);
    hasEntered = true;
    // Recorded before the wait, so the list shows each decode that started, in order, even while
    // the gate is closed.
    decodedSizes.push_back(request.maxPixelSize);
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return isOpen; });
    // Decoding needs none of the shared state, so the mutex is free for the test thread meanwhile.
    lock.unlock();
    return MediaImageDecoder::decode(bytes, type, request);
  });
  DecodeInbox delivered;
  store.decodeOffThread([&](MediaDecodeResult result) { delivered.add(std::move(result)); });
  const auto media = availableImage(encodedImage(80, 40));
  const auto first = media_testing::target("m", "1");
  const auto gone = media_testing::target("m", "2");
  const auto kept = media_testing::target("m", "3");
  EXPECT_FALSE(store.asset(media, {10, 5}, 2.0, first));
  {
    std::unique_lock lock(gateMutex);
    // Waits until the first decode is really running. If it were still queued, keepDecodesFor
    // below would drop it with the other one.
    ASSERT_TRUE(gateChanged.wait_for(lock, test_support::kAnswerBound, [&] { return hasEntered; }));
  }
  // These limits are 20 * 2 = 40 and 30 * 2 = 60. Both decodes queue behind the one held at the
  // gate, whose limit is 20.
  EXPECT_FALSE(store.asset(media, {20, 10}, 2.0, gone));
  EXPECT_FALSE(store.asset(media, {30, 15}, 2.0, kept));
  store.keepDecodesFor({kept});  // the running decode of `first` runs to its end
  {
    // Changing the flag under the mutex keeps the wake-up from falling between the decoder's check
    // and its wait.
    std::scoped_lock lock(gateMutex);
    isOpen = true;
  }
  gateChanged.notify_all();
  auto results = delivered.waitFor(1);
  ASSERT_EQ(results.size(), 1u) << "only the decode a row still waits for is handed back";
  EXPECT_EQ(results[0].key.request.maxPixelSize, 60);
  EXPECT_EQ(store.accept(std::move(results[0])), std::unordered_set{kept});
  // Asked without a target, so this can only be answered from the cache and starts nothing.
  EXPECT_TRUE(store.asset(media, {10, 5}, 2.0)) << "the decode that ran out is kept, though "
                                                   "nobody waits for it";
  EXPECT_FALSE(store.asset(media, {20, 10}, 2.0));  // dropped, never decoded
  EXPECT_TRUE(store.isDecoding(media, {20, 10}));
  std::scoped_lock lock(gateMutex);
  // The limit 40 is absent: the decode for the row that left was removed before it reached the
  // decoder. The lock is needed because the decoder fills this list on its own thread.
  EXPECT_EQ(decodedSizes, (std::vector<int64_t>{20, 60}));
}

}  // namespace
}  // namespace brivel::chat
