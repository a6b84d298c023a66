/*
 * Covers the JSON form of user-side content blocks: text, image, audio, video, file, and a
 * fallback that keeps any other type raw. Known types are read strictly and lose members they
 * don't define, whereas an unrecognised type keeps all its members so that it can be written back.
 * The tests go from a fixture with every case to normalisation, raw blocks, errors and equality,
 * and end with the joining of text blocks into plain text.
 */
#include "agent/messages/content_block.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(ContentBlock, EveryCaseRoundTripsInWritingOrder) {
  const auto stored = test::loadMessageFixture("content_blocks.json");
  const auto blocks = platform::decode<std::vector<ContentBlock>>(stored);
  // The list follows the order of the fixture. The unknown block takes its raw value from the
  // seventh entry, so inserting an entry before that one means changing the index 6 as well.
  const std::vector<ContentBlock> expected = {
      ContentBlock::text("hi"),
      ContentBlock::image("image/png", std::nullopt, "https://example.com/cat.png"),
      ContentBlock::image("image/jpeg", "/9j/4AAQ", "https://example.com/a.jpg"),
      ContentBlock::audio("audio/wav", "UklGRg==", "https://example.com/a.wav", "hello there"),
      ContentBlock::video("video/mp4", std::nullopt, "https://example.com/v.mp4", 12.5),
      ContentBlock::file("application/pdf", "report.pdf",
                         "JVBERi0=", "https://example.com/report.pdf"),
      ContentBlock::unknown("thinking", platform::decode<JSONValue>(stored[6])),
  };
  EXPECT_EQ(blocks, expected);
  EXPECT_EQ(platform::encode(blocks), stored);
}

// A null counts as absent, members are written in a fixed order whatever order they were read in,
// and those the type doesn't define are dropped. The last row loses "transcript", which audio
// blocks have but files do not.
TEST(ContentBlock, ReadingTakesDefaultsAndDropsUnknownMembers) {
  const struct {
    const char* read;
    const char* written;
  } cases[] = {
      {R"({"type":"image","mediaType":"image/png","data":null})",
       R"({"type":"image","mediaType":"image/png"})"},
      {R"({"type":"text","text":"a","cache":true})", R"({"type":"text","text":"a"})"},
      {R"({"url":"u","mediaType":"video/mp4","type":"video"})",
       R"({"type":"video","mediaType":"video/mp4","url":"u"})"},
      {R"({"type":"file","mediaType":"text/plain","filename":null,"transcript":"t"})",
       R"({"type":"file","mediaType":"text/plain"})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.read);
    const auto block = platform::decode<ContentBlock>(platform::parseJson(row.read));
    EXPECT_EQ(platform::encode(block), platform::parseJson(row.written));
  }
}

TEST(ContentBlock, UnrecognisedTypesAreKeptRawAndWrittenBackUnchanged) {
  // A capital letter is enough to make "Text" unrecognised, and the empty string is a type like
  // any other. The large integer does not fit in 32 bits, so a narrower number type would change
  // it.
  const char* cases[] = {
      R"({"type":"Text","text":"a"})",
      R"({"type":"thinking","x":[1,{"y":2}],"z":{"deep":[null,true,-3,0.25]}})",
      R"({"type":"","big":12345678901234})",
  };
  for (const auto* text : cases) {
    SCOPED_TRACE(text);
    const auto json = platform::parseJson(text);
    const auto block = platform::decode<ContentBlock>(json);
    const auto* unknown = block.getIf<ContentBlock::Unknown>();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->type, json["type"].get<std::string>());
    // Member order is not carried, everything else is.
    const auto written = platform::encode(block);
    // JSONValue ignores member order, so this compares content alone.
    EXPECT_EQ(platform::decode<JSONValue>(written), platform::decode<JSONValue>(json));
    // Repeats the comparison without JSONValue: plain nlohmann::json sorts object keys, so both
    // texts can be compared whatever order they were written in.
    EXPECT_EQ(nlohmann::json::parse(written.dump()), nlohmann::json::parse(json.dump()));
  }
}

TEST(ContentBlock, UnknownBlockMadeInCodeStillReadsBackAsItsType) {
  // A raw value whose "type" disagrees is written under the block's own type.
  const auto block = ContentBlock::unknown("widget", JSONValue::object({{"size", 3}}));
  // The raw value has no "type", so writing adds it. The block read back holds that member in its
  // raw value too, which is why it is compared with a block that lists "type" and not with the
  // original.
  const auto written = platform::encode(block);
  EXPECT_EQ(written["type"], "widget");
  EXPECT_EQ(platform::decode<ContentBlock>(written),
            ContentBlock::unknown("widget", JSONValue::object({{"size", 3}, {"type", "widget"}})));
  // A raw value that is no object has no block form: storing it would make the message
  // unreadable later.
  EXPECT_THROW((void)platform::encode(ContentBlock::unknown("widget", JSONValue("x"))),
               platform::JsonEncodingError);
}

// An unknown type text is tolerated, but a type that is missing, null or not a string is still an
// error. A recognised type is held to its own keys: an image needs "mediaType", and a "data" of
// the wrong type is refused, not ignored. A bare string or an array fails at the root, with an
// empty path.
TEST(ContentBlock, BadBlocksFailWithTheReadersError) {
  const struct {
    const char* json;
    Kind kind;
    const char* path;
  } cases[] = {
      {R"({"type":"text"})", Kind::keyNotFound, "text"},
      {R"({"type":"image"})", Kind::keyNotFound, "mediaType"},
      {R"({"type":"image","mediaType":null})", Kind::valueNotFound, "mediaType"},
      {R"({"type":"image","mediaType":"image/png","data":5})", Kind::typeMismatch, "data"},
      {R"({"type":"video","mediaType":"video/mp4","duration":"long"})", Kind::typeMismatch,
       "duration"},
      {R"({"type":1,"text":"a"})", Kind::typeMismatch, "type"},
      {R"({"text":"a"})", Kind::keyNotFound, "type"},
      {R"({"type":null})", Kind::valueNotFound, "type"},
      {R"("text")", Kind::typeMismatch, ""},
      {R"([{"type":"text","text":"a"}])", Kind::typeMismatch, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    test::expectDecodingError<ContentBlock>(platform::parseJson(row.json), row.kind, row.path);
  }
}

TEST(ContentBlock, EqualityIsByCaseAndCanonicalText) {
  // The accented letter is one code point on the left and an e with a combining accent on the
  // right; canonical equivalence makes them equal.
  EXPECT_EQ(ContentBlock::text("caf\u00e9"), ContentBlock::text("cafe\u0301"));
  // Both blocks describe the same JSON, but a raw block never equals a recognised one.
  EXPECT_NE(ContentBlock::text("a"),
            ContentBlock::unknown("text", JSONValue::object({{"type", "text"}, {"text", "a"}})));
  // A duration of 0.0 is a value and differs from no duration, just as empty data differs from no
  // data in the next check.
  EXPECT_NE(ContentBlock::video("video/mp4"),
            ContentBlock::video("video/mp4", std::nullopt, std::nullopt, 0.0));
  EXPECT_NE(ContentBlock::image("image/png", ""), ContentBlock::image("image/png"));
  EXPECT_NE(ContentBlock::image("image/png"), ContentBlock::file("image/png"));
  EXPECT_EQ(platform::decode<ContentBlock>(platform::parseJson(R"({"type":"x","a":1,"b":2})")),
            platform::decode<ContentBlock>(platform::parseJson(R"({"b":2,"a":1,"type":"x"})")));
}

// Text blocks are joined without a separator and other blocks are passed over, so "a", an image
// and "b" give "ab". With no text block at all there is no result, while a single empty block
// gives an empty string; callers can tell the two apart.
TEST(ContentBlock, PlainTextJoinsTheTextBlocks) {
  const auto image = ContentBlock::image("image/png", std::nullopt, "u");
  const struct {
    const char* name;
    std::vector<ContentBlock> blocks;
    std::optional<std::string> text;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"image only", {image}, std::nullopt},
      {"text around image", {ContentBlock::text("a"), image, ContentBlock::text("b")}, "ab"},
      {"one empty text", {ContentBlock::text("")}, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(asPlainText(row.blocks), row.text);
  }
}

}  // namespace
}  // namespace brivel::agent
