#include "chat/model/chat_media.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/stored_media_bytes.hpp"

namespace brivel::chat {
namespace {

ChatMediaResource bytes(std::vector<uint8_t> data, const std::string& mediaType = "image/png") {
  return ChatMediaResource::bytes(std::make_shared<const std::vector<uint8_t>>(std::move(data)),
                                  mediaType);
}

ChatMedia media(ChatMediaState state) {
  return ChatMedia{ChatMediaKind::image, std::move(state), std::nullopt,
                   std::nullopt,         std::nullopt,     std::nullopt};
}

TEST(ChatMedia, OffersTheResourceOfItsState) {
  const auto url = ChatMediaResource::url("https://x/a.png");
  const auto png = bytes({1, 2, 3});
  const struct {
    std::string name;
    ChatMediaState state;
    std::optional<ChatMediaResource> resource;
  } cases[] = {
      {"pending", ChatMediaState::remotePending("https://x/a.png"), url},
      {"downloading", ChatMediaState::downloading("https://x/a.png", 0.5), url},
      {"available", ChatMediaState::available(png), png},
      {"decoding", ChatMediaState::decoding(png), png},
      {"ready", ChatMediaState::ready(url), url},
      {"failed without resource", ChatMediaState::failed("no", std::nullopt), std::nullopt},
      {"failed with bytes", ChatMediaState::failed("no", png), png},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media(c.state).resource(), c.resource);
  }
}

TEST(ChatMedia, CaptionTextPrefersAVisibleCaption) {
  using Text = std::optional<std::string>;
  const struct {
    Text caption;
    Text filename;
    Text shown;
  } cases[] = {
      {" \n", " a.png ", "a.png"}, {"  Look \n", "a.png", "Look"},
      {"", "", std::nullopt},      {std::nullopt, std::nullopt, std::nullopt},
      {"cap", "a.png", "cap"},     {std::nullopt, "\ta.png", "a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption.value_or("<none>") + " / " + c.filename.value_or("<none>"));
    auto value = media(ChatMediaState::remotePending("u"));
    value.caption = c.caption;
    value.filename = c.filename;
    EXPECT_EQ(value.captionText(), c.shown);
  }
}

TEST(ChatMedia, EqualityCountsEveryFieldAndBytesByContent) {
  // Separate buffers with the same bytes are equal; copies share one buffer.
  EXPECT_EQ(bytes({1, 2}), bytes({1, 2}));
  EXPECT_NE(bytes({1, 2}), bytes({1, 3}));
  EXPECT_NE(bytes({1, 2}, "image/png"), bytes({1, 2}, "image/jpeg"));
  EXPECT_EQ(std::hash<ChatMediaResource>{}(bytes({1, 2})),
            std::hash<ChatMediaResource>{}(bytes({1, 2})));
  const auto original = bytes({9});
  const auto copy = original;
  EXPECT_EQ(copy.bytesIf()->get(), original.bytesIf()->get());

  EXPECT_NE(media(ChatMediaState::downloading("u", 0.5)),
            media(ChatMediaState::downloading("u", std::nullopt)));
  auto sized = media(ChatMediaState::remotePending("u"));
  sized.intrinsicSize = ChatMediaIntrinsicSize{10, 20};
  EXPECT_NE(sized, media(ChatMediaState::remotePending("u")));
  EXPECT_NE(ChatMediaState::failed("m", ChatMediaResource::url("u")),
            ChatMediaState::failed("m", std::nullopt));
  EXPECT_NE(ChatMediaResource::url("u"), bytes({}));
}

// Media of stored history is compared and hashed by its place, on the GUI thread, so neither
// reads a file: these places are in no file at all.
TEST(ChatMedia, StoredBytesCompareAndHashByTheirPlace) {
  const auto stored = [](uint64_t offset, const std::string& mediaType = "image/png") {
    return ChatMediaResource::stored(
        agent::AgentMedia::Source::stored({"/nowhere/000000-a.jsonl", offset, 40'000, 30'000}),
        mediaType);
  };
  const std::hash<ChatMediaResource> hash;
  EXPECT_EQ(stored(100), stored(100));
  EXPECT_EQ(hash(stored(100)), hash(stored(100)));
  EXPECT_NE(stored(100), stored(200));
  EXPECT_NE(hash(stored(100)), hash(stored(200)));
  EXPECT_NE(stored(100), stored(100, "image/jpeg"));
  EXPECT_NE(stored(100), bytes({1, 2}));
  EXPECT_EQ(stored(100).storedIf()->offset, 100u);
  EXPECT_EQ(stored(100).loadBytes(), nullptr) << "bytes that cannot be read give none";
}

}  // namespace
}  // namespace brivel::chat
