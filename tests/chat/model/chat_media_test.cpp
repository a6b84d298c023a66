/*
 * Covers what a media item offers to its view: the resource that goes with its state, the caption
 * text to show, and equality and hashing. Resources come as a URL, as bytes in memory or as a
 * place in a stored file, and each form is compared in its own way. The caption tests combine a
 * table of chosen strings with a sweep over all Unicode scalar values, which utf8() turns into
 * text.
 */
#include "chat/model/chat_media.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/stored_media_bytes.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

// The buffer is held by a shared pointer to const data, so copies of the resource can share it
// without one changing it under another.
ChatMediaResource bytes(std::vector<uint8_t> data, const std::string& mediaType = "image/png") {
  return ChatMediaResource::bytes(std::make_shared<const std::vector<uint8_t>>(std::move(data)),
                                  mediaType);
}

// The caption, file name and other optional fields start out empty, and a test sets those it needs
// on the returned value.
ChatMedia media(ChatMediaState state) {
  return ChatMedia{ChatMediaKind::image, std::move(state), std::nullopt,
                   std::nullopt,         std::nullopt,     std::nullopt};
}

TEST(ChatMedia, OffersTheResourceOfItsState) {
  const auto url = ChatMediaResource::url("https://x/a.png");
  const auto png = bytes({1, 2, 3});
  // Pending and downloading states hold just an address, so their resource is a URL made from it.
  // A failure hands back what it was given, which may be nothing.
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
  // Both texts are trimmed before the choice, so a caption of " \n" counts as none and " a.png "
  // is shown as "a.png". If neither has anything left, the result is nullopt and not an empty
  // string.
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

// The UTF-8 form of a scalar value.
std::string utf8(char32_t codePoint) {
  std::string text;
  // One byte up to U+007F, then two, three or four. U+200B takes the three-byte branch: 0xE0 | 2,
  // 0x80 | 0 and 0x80 | 0x0B give E2 80 8B.
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | (codePoint >> 6));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += static_cast<char>(0xE0 | (codePoint >> 12));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (codePoint >> 18));
    text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return text;
}

// A caption of characters that draw nothing shows as nothing: the file name stands in for it as
// for an empty one, and a name of such characters is no name either.
TEST(ChatMedia, CaptionTextPassesOverACaptionThatDrawsNothing) {
  using Text = std::optional<std::string>;
  // One drawn character is enough to keep the caption, and it then comes back with its undrawn
  // neighbours in place, as in the case with the letter x. A combining mark and an invalid byte
  // count as drawn.
  const struct {
    const char* name;
    std::string caption;
    Text filename;
    Text shown;
  } cases[] = {
      {"zero-width space", "\u200B", "a.png", "a.png"},
      {"joiners", "\u200C\u200D\u2060", "a.png", "a.png"},
      {"byte order mark", "\uFEFF", "a.png", "a.png"},
      {"direction marks", "\u200E\u200F\u061C", "a.png", "a.png"},
      {"embeddings and isolates", "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "a.png", "a.png"},
      {"line breaks of every kind", "\r\n\u000B\u000C\u0085\u2028\u2029", "a.png", "a.png"},
      {"marks between line breaks", "\n\u200B\n\u202E \u2066\r\n", "a.png", "a.png"},
      {"soft hyphen and variation selector", "\u00AD\uFE0F\U000E0101", "a.png", "a.png"},
      {"fillers", "\u3164\u115F\uFFA0", "a.png", "a.png"},
      {"tag characters", "\U000E0001\U000E0041", "a.png", "a.png"},
      {"controls", "\u0001\u007F\u009F", "a.png", "a.png"},
      {"a name of nothing drawn either", "\u200B", "\u200E\n\u2069", std::nullopt},
      {"a name of nothing drawn, no caption", "", "\uFEFF ", std::nullopt},
      {"a letter among them draws", "\u200Bx\u200E", "a.png", "\u200Bx\u200E"},
      {"a mark of its own draws", "\u200B\u0301", "a.png", "\u200B\u0301"},
      {"an invalid byte draws its replacement", "\u200B\xFF", "a.png", "\u200B\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = media(ChatMediaState::remotePending("u"));
    value.caption = c.caption;
    value.filename = c.filename;
    EXPECT_EQ(value.captionText(), c.shown);
  }
  // Every scalar that draws nothing, alone and in a run with white space and line breaks.
  int undrawn = 0;
  for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
    // Surrogates are not scalar values and have no UTF-8 form.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
    const auto scalar = utf8(codePoint);
    // Keeps a scalar if it draws nothing or if trimming removes it, since both kinds must leave
    // the caption empty.
    if (!platform::drawsNothing(scalar) && !platform::trimWhitespace(scalar).empty()) continue;
    ++undrawn;
    // The second form mixes the scalar with a space and a line break, which fails if trimming and
    // the check for undrawn characters do not work together.
    for (const auto& caption : {scalar, scalar + " \n" + scalar + scalar}) {
      auto value = media(ChatMediaState::remotePending("u"));
      value.caption = caption;
      value.filename = "a.png";
      // Stops at the first bad scalar and names it in hex, as one mistake could otherwise be
      // reported for hundreds of them.
      ASSERT_EQ(value.captionText(), "a.png") << "U+" << std::hex << uint32_t(codePoint);
    }
  }
  // Guards against a sweep that skips nearly everything and so passes without having tested much.
  EXPECT_GT(undrawn, 500);
}

TEST(ChatMedia, EqualityCountsEveryFieldAndBytesByContent) {
  // Separate buffers with the same bytes are equal; copies share one buffer.
  EXPECT_EQ(bytes({1, 2}), bytes({1, 2}));
  EXPECT_NE(bytes({1, 2}), bytes({1, 3}));
  EXPECT_NE(bytes({1, 2}, "image/png"), bytes({1, 2}, "image/jpeg"));
  // Values that compare equal must hash alike, so the hash has to follow the content and not the
  // address of the buffer.
  EXPECT_EQ(std::hash<ChatMediaResource>{}(bytes({1, 2})),
            std::hash<ChatMediaResource>{}(bytes({1, 2})));
  const auto original = bytes({9});
  const auto copy = original;
  // Compares the addresses of the buffers, because equal content alone would not show that the
  // copy shares them.
  EXPECT_EQ(copy.bytesIf()->get(), original.bytesIf()->get());

  // Unknown progress differs from a known fraction.
  EXPECT_NE(media(ChatMediaState::downloading("u", 0.5)),
            media(ChatMediaState::downloading("u", std::nullopt)));
  auto sized = media(ChatMediaState::remotePending("u"));
  sized.intrinsicSize = ChatMediaIntrinsicSize{10, 20};
  EXPECT_NE(sized, media(ChatMediaState::remotePending("u")));
  EXPECT_NE(ChatMediaState::failed("m", ChatMediaResource::url("u")),
            ChatMediaState::failed("m", std::nullopt));
  // Different forms are unequal even when the buffer is empty.
  EXPECT_NE(ChatMediaResource::url("u"), bytes({}));
}

// Media of stored history is compared and hashed by its place, on the GUI thread, so neither
// reads a file: these places are in no file at all.
TEST(ChatMedia, StoredBytesCompareAndHashByTheirPlace) {
  // Only the offset and the media type vary, so each difference below comes from one of them.
  const auto stored = [](uint64_t offset, const std::string& mediaType = "image/png") {
    return ChatMediaResource::stored(
        agent::AgentMedia::Source::stored({"/nowhere/000000-a.jsonl", offset, 40'000, 30'000}),
        mediaType);
  };
  const std::hash<ChatMediaResource> hash;
  EXPECT_EQ(stored(100), stored(100));
  EXPECT_EQ(hash(stored(100)), hash(stored(100)));
  EXPECT_NE(stored(100), stored(200));
  // Equal hashes would be allowed for unequal values, but here the offset is expected to take part
  // in the hash.
  EXPECT_NE(hash(stored(100)), hash(stored(200)));
  EXPECT_NE(stored(100), stored(100, "image/jpeg"));
  EXPECT_NE(stored(100), bytes({1, 2}));
  EXPECT_EQ(stored(100).storedIf()->offset, 100u);
  // The path does not exist, so loading is where the missing file shows: it gives null, while the
  // comparisons above worked without it.
  EXPECT_EQ(stored(100).loadBytes(), nullptr) << "bytes that cannot be read give none";
}

}  // namespace
}  // namespace brivel::chat
