/*
 * Checks the media source type: how its bytes are shared between copies, how it is stored as JSON,
 * and which stored forms it refuses. A source holds either bytes or a URL, and the accessor for
 * the other kind returns null. Equality goes by content, so sharing a buffer saves copying without
 * being visible in comparisons.
 */
#include "agent/messages/agent_media.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/messages/agent_content.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

TEST(AgentMedia, CopiesShareTheBytesAndCompareByContent) {
  // The data includes a zero and a byte above 0x7F, so treating it as a terminated or plain text
  // string would damage it.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  const std::vector<AgentContent> prompt = {
      AgentContent::text("What is wrong here?"),
      AgentContent::image({AgentMedia::Source::bytes(png), "image/png", "shot.png"})};
  const auto copy = prompt;
  // sharedBytesIf returns a pointer to the shared pointer itself. Comparing the two dereferenced
  // values therefore compares buffer addresses, while bytesIf gives access to the contents.
  const auto& original = *prompt[1].mediaIf()->source.sharedBytesIf();
  const auto& copied = *copy[1].mediaIf()->source.sharedBytesIf();
  EXPECT_EQ(copied, original);  // the same buffer, not an equal one
  EXPECT_EQ(*copy[1].mediaIf()->source.bytesIf(), png);
  EXPECT_EQ(copy, prompt);

  // Sources built apart hold buffers of their own and still compare by their content.
  const auto same = AgentMedia::Source::bytes(png);
  // Two buffers with equal contents have different addresses, yet the sources compare equal on the
  // next line.
  EXPECT_NE(*same.sharedBytesIf(), original);
  EXPECT_EQ(same, prompt[1].mediaIf()->source);
  EXPECT_NE(AgentMedia::Source::bytes({0x89, 'P', 'N', 'G'}), same);
  EXPECT_EQ(AgentMedia::Source::url("https://x/a.png").sharedBytesIf(), nullptr);
}

TEST(AgentMedia, SourcesRoundTripThroughTheirStoredForm) {
  // Four bytes encode to eight base64 characters with two padding signs. URLs are stored exactly
  // as given: the space is not escaped, and a data URL stays a URL instead of being decoded into
  // bytes.
  const struct {
    const char* name;
    AgentMedia::Source source;
    const char* stored;
  } cases[] = {
      {"bytes", AgentMedia::Source::bytes({0xFF, 0xD8, 0xFF, 0xE0}),
       R"({"bytes":{"_0":"/9j/4A=="}})"},
      {"no bytes", AgentMedia::Source::bytes({}), R"({"bytes":{"_0":""}})"},
      {"url", AgentMedia::Source::url("https://example.com/a b.png"),
       R"({"url":{"_0":"https://example.com/a b.png"}})"},
      {"data url", AgentMedia::Source::url("data:image/png;base64,iVBO"),
       R"({"url":{"_0":"data:image/png;base64,iVBO"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::dumpJson(platform::encode(c.source)), c.stored);
    const auto read = platform::decode<AgentMedia::Source>(platform::parseJson(c.stored));
    EXPECT_EQ(read.kind(), c.source.kind());
    EXPECT_EQ(read, c.source);
    // Null for the URL rows, so the byte comparison runs only for rows that hold bytes, including
    // the empty list.
    if (const auto* bytes = c.source.bytesIf()) {
      EXPECT_EQ(*read.bytesIf(), *bytes);
    }
  }
}

TEST(AgentMedia, RefusesMalformedSources) {
  // Paths start at the source itself because it is decoded on its own here; inside an item the
  // same fault is reported with the outer keys in front.
  const struct {
    const char* stored;
    JsonDecodingError::Kind kind;
    const char* codingPath;
  } cases[] = {
      {R"({"bytes":{"_0":"not base64!"}})", JsonDecodingError::Kind::dataCorrupted, "bytes._0"},
      {R"({"bytes":{"_0":42}})", JsonDecodingError::Kind::typeMismatch, "bytes._0"},
      {R"({"url":{"_0":null}})", JsonDecodingError::Kind::valueNotFound, "url._0"},
      {R"({"url":{}})", JsonDecodingError::Kind::keyNotFound, "url._0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    try {
      (void)platform::decode<AgentMedia::Source>(platform::parseJson(c.stored));
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.codingPath);
    }
  }
}

}  // namespace
}  // namespace brivel::agent
