/*
 * Checks how AgentContent items are stored as JSON, compared, and converted to and from
 * ContentBlock. Most tests walk a table of named cases, with SCOPED_TRACE telling which row
 * failed. An item is stored as an object whose one recognised key names the case and whose payload
 * sits under "_0"; media nest a source of the same shape inside. Decoding failures are checked by
 * kind and by coding path, so changing how the readers nest their keys changes what these tests
 * expect.
 */
#include "agent/messages/agent_content.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/messages/agent_media.hpp"
#include "agent/messages/content_block.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

// Reads the whole file into one JSON value. The path is built from the fixtures directory, so the
// test does not depend on the working directory.
Json readContentFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/commands/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

AgentContent readContent(const char* text) {
  return platform::decode<AgentContent>(platform::parseJson(text));
}

// Leaving out the filename gives a media value without one, which is not equal to the same media
// with a name.
AgentMedia media(AgentMedia::Source source, std::string mediaType,
                 std::optional<std::string> filename = std::nullopt) {
  AgentMedia result;
  result.source = std::move(source);
  result.mediaType = std::move(mediaType);
  result.filename = std::move(filename);
  return result;
}

TEST(AgentContent, EveryCaseWritesItsStoredForm) {
  // The members of the fixture are looked up by the case names in the table below, so a renamed
  // case needs the same change in the stored file.
  const auto stored = readContentFixture("agent_content.json");
  const struct {
    const char* name;
    AgentContent value;
  } cases[] = {
      {"text", AgentContent::text("Summarise the attached report.")},
      {"emptyText", AgentContent::text("")},
      {"composerImage",
       AgentContent::image(media(AgentMedia::Source::bytes({0xFF, 0xD8, 0xFF}), "image/jpeg"))},
      {"namedFile",
       AgentContent::file(media(AgentMedia::Source::url("https://example.com/report.pdf"),
                                "application/pdf", "report.pdf"))},
      {"emptyAudio", AgentContent::audio(media(AgentMedia::Source::bytes({}), "audio/wav"))},
      {"video", AgentContent::video(
                    media(AgentMedia::Source::url("https://example.com/clip.mp4"), "video/mp4"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& json = stored.at(c.name);
    // Compares JSON values rather than text, then reads the stored form back. Checking both
    // directions against the same fixture catches a writer and a reader that agree with each other
    // but have left the stored format.
    EXPECT_EQ(platform::encode(c.value), json);
    EXPECT_EQ(platform::decode<AgentContent>(json), c.value);
  }
}

TEST(AgentContent, IgnoresMembersThatNameNoCase) {
  // Unknown members are skipped at two levels: "note" beside the case key and "x" beside the
  // payload. Neither counts as a case, so "text" is still the single key found, and writing the
  // item again drops both.
  const auto content = readContent(R"({"note":1,"text":{"_0":"a","x":true}})");
  EXPECT_EQ(content, AgentContent::text("a"));
  EXPECT_EQ(platform::dumpJson(platform::encode(content)), R"({"text":{"_0":"a"}})");
}

TEST(AgentContent, AbsentOrNullFilenameIsLeftOut) {
  // The filename is an explicit null here. It reads as no filename, and the writer then omits the
  // member instead of writing null back.
  const auto content = readContent(
      R"({"file":{"_0":{"source":{"url":{"_0":"u"}},"mediaType":"text/plain","filename":null}}})");
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(content.mediaIf(), nullptr);
  EXPECT_FALSE(content.mediaIf()->filename.has_value());
  EXPECT_EQ(platform::dumpJson(platform::encode(content)),
            R"({"file":{"_0":{"source":{"url":{"_0":"u"}},"mediaType":"text/plain"}}})");
}

TEST(AgentContent, RefusesMalformedItems) {
  // The number of recognised keys must be exactly one, for the item and for a media source alike.
  // {} has none, "Text" is not recognised because case matters, and "text" with "image" makes two.
  // Other rows separate a missing member (keyNotFound), a null (valueNotFound), a wrong type
  // (typeMismatch) and bad base64 (dataCorrupted). The path names the value at fault, and for a
  // missing member it includes the missing key, as in "text._0".
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
    const char* path;
    const char* description;  // null when the reader's own wording applies
  } cases[] = {
      {R"({})", JsonDecodingError::Kind::typeMismatch, "",
       "Invalid number of keys found, expected one."},
      {R"({"Text":{"_0":"a"}})", JsonDecodingError::Kind::typeMismatch, "",
       "Invalid number of keys found, expected one."},
      {R"({"text":{"_0":"a"},"image":{"_0":{}}})", JsonDecodingError::Kind::typeMismatch, "",
       "Invalid number of keys found, expected one."},
      {R"({"image":{"_0":{"source":{},"mediaType":"image/png"}}})",
       JsonDecodingError::Kind::typeMismatch, "image._0.source",
       "Invalid number of keys found, expected one."},
      {R"({"image":{"_0":{"source":{"url":{"_0":"u"},"bytes":{"_0":""}},"mediaType":"image/png"}}})",
       JsonDecodingError::Kind::typeMismatch, "image._0.source",
       "Invalid number of keys found, expected one."},
      {R"({"image":{"_0":{"source":{"url":{"_0":"u"}}}}})", JsonDecodingError::Kind::keyNotFound,
       "image._0.mediaType", nullptr},
      {R"({"image":{"_0":{"source":{"bytes":{"_0":"@@@"}},"mediaType":"image/png"}}})",
       JsonDecodingError::Kind::dataCorrupted, "image._0.source.bytes._0", nullptr},
      {R"({"text":{}})", JsonDecodingError::Kind::keyNotFound, "text._0", nullptr},
      {R"({"text":{"_0":1}})", JsonDecodingError::Kind::typeMismatch, "text._0", nullptr},
      {R"({"text":null})", JsonDecodingError::Kind::valueNotFound, "text", nullptr},
      {R"({"image":{"_0":{"source":{"url":{"_0":"u"}},"mediaType":"a","filename":3}}})",
       JsonDecodingError::Kind::typeMismatch, "image._0.filename", nullptr},
      {R"("text")", JsonDecodingError::Kind::typeMismatch, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)readContent(c.json);
      // Reached only when decoding did not throw, which would otherwise let a malformed row pass
      // unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
      // Only the key count message is pinned; rows with a null description leave the wording open.
      if (c.description != nullptr) {
        EXPECT_EQ(error.description(), c.description);
      }
    }
  }
}

TEST(AgentContent, OneBadItemFailsTheWholeList) {
  // The first item is valid and the second lacks its payload. The whole decode throws instead of
  // returning the good item, and the path starts with the zero-based index of the bad one, [1].
  const auto json = platform::parseJson(R"([{"text":{"_0":"a"}},{"text":{}}])");
  try {
    (void)platform::decode<std::vector<AgentContent>>(json);
    ADD_FAILURE() << "decoded";
  } catch (const JsonDecodingError& error) {
    EXPECT_EQ(error.codingPath(), "[1].text._0");
  }
}

TEST(AgentContent, EqualityNeedsSameCaseAndPayload) {
  const auto url = AgentMedia::Source::url("https://example.com/a.png");
  const auto bytes = AgentMedia::Source::bytes({1, 2});
  EXPECT_EQ(url, AgentMedia::Source::url("https://example.com/a.png"));
  EXPECT_NE(url, bytes);
  EXPECT_NE(bytes, AgentMedia::Source::bytes({1, 2, 3}));
  EXPECT_EQ(AgentContent::image(media(url, "image/png")),
            AgentContent::image(media(url, "image/png")));
  // The media are identical here, so only the case, image against file, makes the items differ.
  EXPECT_NE(AgentContent::image(media(url, "image/png")),
            AgentContent::file(media(url, "image/png")));
  // A filename on one side is enough to make two media unequal, even with the same source and
  // type.
  EXPECT_NE(AgentContent::image(media(url, "image/png", "a.png")),
            AgentContent::image(media(url, "image/png")));
  // Composed and decomposed spellings of the same text are one text.
  EXPECT_EQ(AgentContent::text("caf\u00e9"), AgentContent::text("cafe\u0301"));
  // The tolerance for different spellings of an accent does not extend to letter case.
  EXPECT_NE(AgentContent::text("a"), AgentContent::text("A"));
}

TEST(AgentContent, BlocksBecomeItemsOfTheSameKind) {
  const auto pdf = ContentBlock::file("application/pdf", "report.pdf", "AQI=", std::nullopt);
  // A block may carry inline data, a URL, both or neither, while an item has exactly one source.
  // With both, the URL wins; with neither, or with empty data, the source is an empty byte list.
  // The base64 text "AQI=" decodes to the bytes 1 and 2. The words given to the audio block and
  // the 2.5 given to the video block have no place in the item and are lost.
  const struct {
    const char* name;
    ContentBlock block;
    AgentContent item;
  } cases[] = {
      {"text", ContentBlock::text("hi"), AgentContent::text("hi")},
      {"inline image", ContentBlock::image("image/png", "AQI="),
       AgentContent::image(media(AgentMedia::Source::bytes({1, 2}), "image/png"))},
      {"url preferred", ContentBlock::image("image/png", "AQI=", "https://x/a.png"),
       AgentContent::image(media(AgentMedia::Source::url("https://x/a.png"), "image/png"))},
      {"file keeps its name", pdf,
       AgentContent::file(
           media(AgentMedia::Source::bytes({1, 2}), "application/pdf", "report.pdf"))},
      {"audio", ContentBlock::audio("audio/wav", std::nullopt, "https://x/a.wav", "words"),
       AgentContent::audio(media(AgentMedia::Source::url("https://x/a.wav"), "audio/wav"))},
      {"video", ContentBlock::video("video/mp4", "", std::nullopt, 2.5),
       AgentContent::video(media(AgentMedia::Source::bytes({}), "video/mp4"))},
      // Undecodable data is kept as it was rather than dropped from the record.
      {"bad base64", ContentBlock::image("image/png", "@@@"),
       AgentContent::image(
           media(AgentMedia::Source::url("data:image/png;base64,@@@"), "image/png"))},
      {"no data at all", ContentBlock::file("text/plain", "empty.txt"),
       AgentContent::file(media(AgentMedia::Source::bytes({}), "text/plain", "empty.txt"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AgentContent::fromContentBlock(c.block), c.item);
  }
  // A block of unknown kind has no matching item, so the conversion returns an empty optional and
  // callers must be ready for that.
  const auto unknown = ContentBlock::unknown("thinking", JSONValue::object({{"type", "thinking"}}));
  EXPECT_FALSE(AgentContent::fromContentBlock(unknown).has_value());
}

TEST(AgentContent, ItemsBecomeBlocksAndBack) {
  // Bytes fill the block's data as base64, so FF D8 FF becomes "/9j/", and a URL fills the URL
  // field with the data left unset. An item thus sets one of the two, never both.
  const struct {
    const char* name;
    AgentContent item;
    ContentBlock block;
  } cases[] = {
      {"text", AgentContent::text(""), ContentBlock::text("")},
      {"bytes as base64",
       AgentContent::image(media(AgentMedia::Source::bytes({0xFF, 0xD8, 0xFF}), "image/jpeg")),
       ContentBlock::image("image/jpeg", "/9j/")},
      {"url stays url",
       AgentContent::video(media(AgentMedia::Source::url("https://x/v"), "video/mp4")),
       ContentBlock::video("video/mp4", std::nullopt, "https://x/v")},
      {"file keeps its name",
       AgentContent::file(media(AgentMedia::Source::url("https://x/f"), "text/plain", "notes.txt")),
       ContentBlock::file("text/plain", "notes.txt", std::nullopt, "https://x/f")},
      {"audio", AgentContent::audio(media(AgentMedia::Source::bytes({1, 2}), "audio/wav")),
       ContentBlock::audio("audio/wav", "AQI=")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.item.toContentBlock(), c.block);
    // Starting from an item, the way there and back loses nothing. Starting from a block it may,
    // since a block can hold details that an item does not keep.
    EXPECT_EQ(AgentContent::fromContentBlock(c.item.toContentBlock()), c.item);
  }
}

}  // namespace
}  // namespace brivel::agent
