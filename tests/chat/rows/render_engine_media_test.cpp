#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <QBuffer>
#include <QImage>

#include "chat/media/media_image_decoder.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/media/media_test_support.hpp"
#include "chat/model/timeline_test_support.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/rows/engine_test_support.hpp"
#include "chat/text/qt_application.hpp"
#include "platform/cancellation_signal.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

// The rows as the list would show them after every frame so far, with a bounded wait for a
// condition on them.
class ShownRows {
 public:
  void add(const ChatFrame& frame) {
    {
      std::scoped_lock lock(mutex_);
      rows_testing::apply(frame, rows_);
    }
    changed_.notify_all();
  }
  template <class Predicate>
  bool waitUntil(Predicate predicate) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kAnswerBound, [&] { return predicate(rows_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChatRowSnapshotPtr> rows_;
};

const MediaContent* mediaIn(const std::vector<ChatRowSnapshotPtr>& rows) {
  for (const auto& row : rows) {
    if (const auto* media = row->content.getIf<MediaContent>()) return media;
  }
  return nullptr;
}

std::vector<agent::AgentEventEntry> pageWithImage(const std::string& url) {
  agent::AgentMedia media;
  media.source = agent::AgentMedia::Source::url(url);
  media.mediaType = "image/png";
  return {timeline_testing::entry(
      "e1",
      agent::AgentEvent::prompted(
          {agent::TurnID("t1"), std::nullopt, {agent::AgentContent::image(std::move(media))}}))};
}

// An engine for media held inline: its frames go to `shown`, and a download fails the test.
std::unique_ptr<ChatRenderEngine> inlineMediaEngine(const std::shared_ptr<ShownRows>& shown) {
  return std::make_unique<ChatRenderEngine>(
      1000, 4, [shown](ChatFrame frame) { shown->add(frame); }, std::make_unique<ChatRowMeasurer>(),
      ChatTimelineReducer(), ChatCalendar::fixedOffset({}),
      [](const std::string&, platform::CancellationSignal&) -> ChatMediaDownloadResult {
        ADD_FAILURE() << "inline media must not be downloaded";
        throw std::runtime_error("nothing is downloaded here");
      });
}

TEST(ChatRenderEngineMedia, DownloadsActivePartsAndMeasuresTheirImages) {
  testing::ensureApplication();
  const auto png = media_testing::encodedImage(1600, 900);
  auto fetches = std::make_shared<std::atomic<int>>(0);
  auto shown = std::make_shared<ShownRows>();
  ChatRenderEngine engine(
      1000, 4, [shown](ChatFrame frame) { shown->add(frame); }, std::make_unique<ChatRowMeasurer>(),
      ChatTimelineReducer(), ChatCalendar::fixedOffset({}),
      [png, fetches](const std::string&, platform::CancellationSignal&) {
        ++*fetches;
        return ChatMediaDownloadResult{png, "image/png"};
      });
  const auto page = pageWithImage("https://example.com/graph.png");
  engine.replaceAll(page, false, std::nullopt);
  engine.flush().get();
  ChatMediaTarget target;
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) {
    const auto* media = mediaIn(rows);
    if (media) target = media->target;
    return media != nullptr;
  }));
  EXPECT_EQ(*fetches, 0);  // nothing is fetched before the view reports it near

  const auto hasImage = [](const auto& rows) {
    const auto* media = mediaIn(rows);
    return media && media->displayAsset;
  };
  engine.setActiveMediaTargets({target});
  engine.flush().get();
  EXPECT_EQ(*fetches, 0);  // nor before the user asks for it
  ASSERT_TRUE(shown->waitUntil([](const auto& rows) {
    return mediaIn(rows)->state().which() == ChatMediaState::Case::remotePending;
  }));
  engine.retryMedia(target);  // the click on "Load image"
  ASSERT_TRUE(shown->waitUntil(hasImage));
  shown->waitUntil([&](const auto& rows) {
    const auto* media = mediaIn(rows);
    // Measured at the 760-point column: the 1600 x 900 image is bound by its 360-point height.
    // Its size is known only from the decode, which is made for the column-wide box at 2x.
    EXPECT_EQ(media->displaySize, (SizeF{640, 360}));
    EXPECT_EQ(media->displayAsset->pixelSize, (SizeF{1520, 855}));
    return true;
  });

  // History read again shows the part as waiting: it is fetched again without another click,
  // not left waiting.
  engine.replaceAll(page, false, std::nullopt);
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) { return hasImage(rows) && *fetches == 2; }));
}

// A large image takes hundreds of milliseconds to decode; the engine keeps applying the live
// reply meanwhile, and the image comes in with a frame of its own once decoded.
TEST(ChatRenderEngineMedia, StreamingGoesOnWhileAnImageDecodes) {
  testing::ensureApplication();
  using namespace timeline_testing;  // NOLINT(google-build-using-namespace): event builders
  auto gate = std::make_shared<media_testing::DecodeGate>();
  auto shown = std::make_shared<ShownRows>();
  const auto decoder = [gate](const ChatMediaResource::Bytes& bytes,
                              const std::optional<std::string>& mediaType,
                              ChatMediaDisplayRequest request) {
    return gate->decode(bytes, mediaType, request);
  };
  auto engine = std::make_unique<ChatRenderEngine>(
      1000, 4, [shown](ChatFrame frame) { shown->add(frame); },
      std::make_unique<ChatRowMeasurer>(ChatCalendar::fixedOffset({}), [] { return int64_t{0}; },
                                        ChatMediaDisplayStore(decoder)),
      ChatTimelineReducer(), ChatCalendar::fixedOffset({}));
  // Destroyed before the engine, which joins the decoding thread.
  const std::shared_ptr<void> openOnExit(nullptr, [gate](void*) { gate->open(); });
  const auto png = media_testing::encodedImage(400, 300);
  engine->replaceAll({entry("e1", toolCompleted("t1", "c", "read", agent::JSONValue::object({}))),
                      entry("e2", toolSucceededWith(
                                      "c", {imageItem(std::string(png->begin(), png->end()))}))},
                     false, std::nullopt);
  ASSERT_TRUE(gate->waitForEntered());

  const auto textRows = [](const auto& rows) {
    return std::count_if(rows.begin(), rows.end(), [](const auto& row) {
      return row->content.template getIf<TextContent>() != nullptr;
    });
  };
  const auto mediaRowHeight = [](const auto& rows) {
    for (const auto& row : rows) {
      if (row->content.template getIf<MediaContent>()) return row->heightValue;
    }
    return 0.0;
  };
  long textsBefore = 0;
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) {
    textsBefore = textRows(rows);
    return mediaIn(rows) != nullptr;
  }));
  engine->applyDelta(contentDelta("t2", "L", "B", "Streaming on"), std::nullopt);
  ASSERT_EQ(engine->flush().wait_for(test_support::kAnswerBound), std::future_status::ready);
  double heightWhileDecoding = 0;
  SizeF boxWhileDecoding;
  EXPECT_TRUE(shown->waitUntil([&](const auto& rows) {
    const auto* media = mediaIn(rows);
    heightWhileDecoding = mediaRowHeight(rows);
    if (media) boxWhileDecoding = media->displaySize;
    // The row says its preview is being prepared while the decode is held.
    return textRows(rows) > textsBefore && media && !media->displayAsset &&
           media->state().which() == ChatMediaState::Case::decoding;
  }));
  // The bytes give the size before the decode: the 400 x 300 image fills its 360-point-high
  // box at once.
  EXPECT_EQ(boxWhileDecoding, (SizeF{480, 360}));

  gate->open();
  double heightDecoded = 0;
  EXPECT_TRUE(shown->waitUntil([&](const auto& rows) {
    const auto* media = mediaIn(rows);
    heightDecoded = mediaRowHeight(rows);
    return media && media->displayAsset && media->displayAsset->image &&
           media->state().which() == ChatMediaState::Case::available;
  }));
  // The decode landing changes the row's pixels, not its height.
  EXPECT_EQ(heightDecoded, heightWhileDecoding);
}

// An image whose bytes tell no size (a BMP) gets its box from its decode. Once the decodes of
// the rows that left the viewport are dropped (the cache has room for one), each keeps its height:
// a row measured again at the same width that changed height would move which rows count as near.
TEST(ChatRenderEngineMedia, ARowWhoseDecodeWasDroppedKeepsItsHeight) {
  testing::ensureApplication();
  using namespace timeline_testing;  // NOLINT(google-build-using-namespace): event builders
  const auto bmp = [](QColor color) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return imageItem(buffer.data().toStdString(), "image/bmp");
  };
  auto shown = std::make_shared<ShownRows>();
  ChatRenderEngine engine(
      1000, 4, [shown](ChatFrame frame) { shown->add(frame); },
      std::make_unique<ChatRowMeasurer>(ChatCalendar::fixedOffset({}), [] { return int64_t{0}; },
                                        ChatMediaDisplayStore({}, 1)),
      ChatTimelineReducer(), ChatCalendar::fixedOffset({}));
  engine.replaceAll({entry("e1", toolCompleted("t1", "c", "read", agent::JSONValue::object({}))),
                     entry("e2", toolSucceededWith(
                                     "c", {bmp(Qt::red), bmp(Qt::green), bmp(Qt::blue)}))},
                    false, std::nullopt);
  std::vector<ChatMediaTarget> targets;
  std::vector<double> heights;
  const auto measured = [&](const auto& rows, bool withPixels) {
    targets.clear();
    heights.clear();
    for (const auto& row : rows) {
      const auto* media = row->content.template getIf<MediaContent>();
      if (!media) continue;
      if (!media->displayAsset || (withPixels && !media->displayAsset->image)) return false;
      targets.push_back(media->target);
      heights.push_back(row->heightValue);
    }
    return targets.size() == 3;
  };
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) { return measured(rows, true); }));
  const auto decodedHeights = heights;
  EXPECT_GT(decodedHeights.front(), MediaRowLayout::placeholderHeight);

  engine.setActiveMediaTargets({targets.front()});
  engine.flush().get();
  shown->waitUntil([&](const auto& rows) {
    std::vector<double> now;
    for (const auto& row : rows) {
      if (row->content.template getIf<MediaContent>()) now.push_back(row->heightValue);
    }
    EXPECT_EQ(now, decodedHeights);
    return true;
  });
}

TEST(ChatRenderEngineMedia, RetriesAFailedDownloadOnRequest) {
  testing::ensureApplication();
  auto fetches = std::make_shared<std::atomic<int>>(0);
  auto shown = std::make_shared<ShownRows>();
  ChatRenderEngine engine(
      1000, 4, [shown](ChatFrame frame) { shown->add(frame); }, std::make_unique<ChatRowMeasurer>(),
      ChatTimelineReducer(), ChatCalendar::fixedOffset({}),
      [fetches](const std::string&, platform::CancellationSignal&) -> ChatMediaDownloadResult {
        if (++*fetches == 1) throw std::runtime_error("The server could not be reached");
        return {media_testing::encodedImage(10, 10), "image/png"};
      });
  engine.retryMedia(media_testing::target("nowhere", "none"));  // no timeline yet: nothing
  engine.replaceAll(pageWithImage("https://example.com/a.png"), false, std::nullopt);
  ChatMediaTarget target;
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) {
    const auto* media = mediaIn(rows);
    if (media) target = media->target;
    return media != nullptr;
  }));
  engine.setActiveMediaTargets({target});
  engine.retryMedia(target);  // the first load the user asks for
  ASSERT_TRUE(shown->waitUntil([](const auto& rows) {
    return mediaIn(rows)->state().which() == ChatMediaState::Case::failed;
  }));
  engine.retryMedia(target);
  ASSERT_TRUE(
      shown->waitUntil([](const auto& rows) { return mediaIn(rows)->displayAsset.has_value(); }));
  EXPECT_EQ(*fetches, 2);
}

// A streaming step shows the store only the streaming message, since the sealed ones were seen
// with these targets before; a part arriving in the reply is still seen at once (an address
// that is never fetched fails without a click).
TEST(ChatRenderEngineMedia, APartArrivingInTheStreamingReplyIsSeenAtOnce) {
  testing::ensureApplication();
  auto shown = std::make_shared<ShownRows>();
  const auto engine = inlineMediaEngine(shown);
  engine->replaceAll(pageWithImage("ftp://example.com/earlier.png"), false, std::nullopt);
  const auto target = media_testing::target("assistant-t2", "L#B1");
  engine->setActiveMediaTargets({target});
  engine->applyDelta(timeline_testing::contentDelta("t2", "L", "B0", "Here it is:"), std::nullopt);
  agent::AgentMedia media;
  media.source = agent::AgentMedia::Source::url("ftp://example.com/reply.png");
  media.mediaType = "image/png";
  engine->applyDelta(timeline_testing::contentCompleted("t2", "L", "B1",
                                                        agent::AgentContent::image(media)),
                     std::nullopt);
  ASSERT_TRUE(shown->waitUntil([&](const auto& rows) {
    for (const auto& row : rows) {
      const auto* part = row->content.template getIf<MediaContent>();
      if (part && part->target == target) {
        return part->state().which() == ChatMediaState::Case::failed;
      }
    }
    return false;
  }));
}

// Inline images decode without a download; only the rows the view reports near keep pixels.
TEST(ChatRenderEngineMedia, RowsAwayFromTheViewportReleaseTheirPixels) {
  testing::ensureApplication();
  auto shown = std::make_shared<ShownRows>();
  const auto engine = inlineMediaEngine(shown);
  std::vector<agent::AgentContent> images;
  for (const auto size : {40, 60}) {
    agent::AgentMedia media;
    const auto bytes = media_testing::encodedImage(size, size);
    media.source = agent::AgentMedia::Source::bytes(*bytes);
    media.mediaType = "image/png";
    images.push_back(agent::AgentContent::image(std::move(media)));
  }
  engine->replaceAll(
      {timeline_testing::entry(
          "e1", agent::AgentEvent::prompted({agent::TurnID("t1"), std::nullopt, images}))},
      false, std::nullopt);
  // Which rows hold pixels, top first, once every media row has an image.
  const auto holding = [&](std::vector<bool> expected) {
    return shown->waitUntil([&](const auto& rows) {
      std::vector<bool> held;
      for (const auto& row : rows) {
        const auto* media = row->content.template getIf<MediaContent>();
        if (!media) continue;
        if (!media->displayAsset) return false;
        held.push_back(media->displayAsset->image != nullptr);
      }
      return held == expected;
    });
  };
  ASSERT_TRUE(holding({true, true}));  // before the view's first report every row keeps them
  std::vector<ChatMediaTarget> targets;
  shown->waitUntil([&](const auto& rows) {
    for (const auto& row : rows) {
      if (const auto* media = row->content.template getIf<MediaContent>()) {
        targets.push_back(media->target);
      }
    }
    return true;
  });
  ASSERT_EQ(targets.size(), 2u);
  engine->setActiveMediaTargets({targets[0]});
  EXPECT_TRUE(holding({true, false}));
  engine->setActiveMediaTargets({targets[1]});
  EXPECT_TRUE(holding({false, true}));
}

// A tool's image shows right below its card as soon as the result is in: held inline, it
// decodes without a download and is measured like any other media row.
TEST(ChatRenderEngineMedia, ToolResultImagesShowBelowTheirCard) {
  testing::ensureApplication();
  auto shown = std::make_shared<ShownRows>();
  const auto engine = inlineMediaEngine(shown);
  const auto png = media_testing::encodedImage(800, 400);
  using namespace timeline_testing;  // NOLINT(google-build-using-namespace): event builders
  engine->replaceAll(
      {entry("e1", toolCompleted("t1", "c", "read", agent::JSONValue::object({{"path", "a.png"}}))),
       entry("e2", toolSucceededWith("c", {agent::AgentContent::text("Read image file"),
                                           imageItem(std::string(png->begin(), png->end()))})),
       entry("e3", textCompleted("t1", "L2", "B0", "A gradient."))},
      false, std::nullopt);
  ASSERT_TRUE(shown->waitUntil([](const auto& rows) {
    const auto* media = mediaIn(rows);
    return media && media->displayAsset;
  }));
  shown->waitUntil([&](const auto& rows) {
    // The card, its image, then the model's text.
    std::vector<std::string> kinds;
    for (const auto& row : rows) {
      if (row->content.template getIf<ToolContent>()) kinds.push_back("tool");
      if (row->content.template getIf<MediaContent>()) kinds.push_back("media");
      if (row->content.template getIf<TextContent>()) kinds.push_back("text");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"tool", "media", "text"}));
    const auto* media = mediaIn(rows);
    EXPECT_EQ(media->target, media_testing::target("assistant-t1", "tool-c#0"));
    EXPECT_EQ(media->state().which(), ChatMediaState::Case::available);
    // Width-bound in the 760-point column at most 360 high: 800 x 400 fits as 720 x 360.
    EXPECT_EQ(media->displaySize, (SizeF{720, 360}));
    EXPECT_EQ(media->displayAsset->pointSize, (SizeF{800, 400}));
    return true;
  });
}

}  // namespace
}  // namespace brivel::chat
