/*
 * Renders markdown and checks the entities that come out, each a range with a kind and a value.
 * The first two tests follow links and bare addresses from the source to entities and underlines;
 * the others take the destination filter, moving, equality and hashing on their own. A range is a
 * location and a length in the rendered text, not in the markdown source.
 */
#include "chat/markdown/text_entity.hpp"

#include <gtest/gtest.h>

#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/markdown/markdown_renderer.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

class TextEntityTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
};

TEST_F(TextEntityTest, LinksAndDetectedAddressesBecomeURLEntities) {
  const struct {
    std::string_view markdown;
    std::vector<TextEntity> entities;
  } cases[] = {
      {"plain words", {}},
      {"[x](https://a.example)", {{{0, 1}, TextEntity::Kind::url, "https://a.example"}}},
      {"[https://a.example](https://a.example)", {{{0, 17}, TextEntity::Kind::url, "https://a.example"}}},
      {"see https://a.example now", {{{4, 17}, TextEntity::Kind::url, "https://a.example"}}},
      {"see https://a.example.", {{{4, 17}, TextEntity::Kind::url, "https://a.example"}}},
      {"[a](https://x.example)[b](https://x.example)", {{{0, 2}, TextEntity::Kind::url, "https://x.example"}}},
      {"[doc](docs/readme.md)", {{{0, 3}, TextEntity::Kind::url, "docs/readme.md"}}},
      {"go www.a.example", {{{3, 13}, TextEntity::Kind::url, "http://www.a.example"}}},
      // The spacer before the code span moves the detected address by one.
      {"a `https://c.example`", {{{3, 17}, TextEntity::Kind::url, "https://c.example"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(MarkdownRenderer::renderWithEntities(c.markdown, 400).entities, c.entities);
  }
}

TEST_F(TextEntityTest, ABareAddressIsUnderlinedOverItsRangeOnly) {
  constexpr std::string_view markdown = "an autolink https://example.net/auto.\n\nand more";
  const std::vector<TextEntity> expected{
      {{12, 24}, TextEntity::Kind::url, "https://example.net/auto"}};
  // A braced list is evaluated from left to right, so this cache renders the first 37 characters,
  // up to the full stop, before it is given the whole text.
  MarkdownRenderCache cache;
  // Whole, and as a streaming reply is rendered: first in the block still open, then in a
  // settled block that later renders take over.
  for (const auto& rendered :
       {MarkdownRenderer::renderWithEntities(markdown, 400),
        cache.render(markdown.substr(0, 37), 400, true), cache.render(markdown, 400, true)}) {
    const auto& string = *rendered.attributedString;
    EXPECT_EQ(rendered.entities, expected);
    EXPECT_FALSE(string.attributesAt(11).underline);
    // The address starts at 12 and is 24 long, so 35 is its last character and 36 is the full
    // stop.
    EXPECT_TRUE(string.attributesAt(12).underline);
    EXPECT_TRUE(string.attributesAt(35).underline);
    EXPECT_FALSE(string.attributesAt(36).underline);  // the full stop ends the sentence
    EXPECT_FALSE(string.attributesAt(12).link);       // it acts through its entity
  }
}

TEST_F(TextEntityTest, LinkDestinationsThatAreNoURLAreDropped) {
  EXPECT_FALSE(linkURL(""));
  EXPECT_FALSE(linkURL("has space"));
  EXPECT_FALSE(linkURL("a<b"));
  EXPECT_EQ(linkURL("mailto:me@a.example"), "mailto:me@a.example");
  // Angle brackets let a markdown destination contain a space. The label keeps its underline even
  // though the destination is dropped.
  const auto string = MarkdownRenderer::render("[text](<has space>)");
  EXPECT_TRUE(string.attributesAt(0).underline);
  EXPECT_FALSE(string.attributesAt(0).link);
}

TEST_F(TextEntityTest, OffsetMovesOnlyTheLocation) {
  const TextEntity entity{{4, 6}, TextEntity::Kind::url, "https://a.example"};
  EXPECT_EQ(entity.offset(10), (TextEntity{{14, 6}, TextEntity::Kind::url, "https://a.example"}));
  EXPECT_NE(entity, (TextEntity{{4, 6}, TextEntity::Kind::url, "https://b.example"}));
}

// Each of the others differs from link in one field alone: location, length, kind or value. A
// field left out of the hash would give its variant the same hash as link.
TEST(TextEntityHash, HashesRangeKindAndValue) {
  const TextEntity link{{0, 4}, TextEntity::Kind::url, "https://example.net"};
  const std::vector<TextEntity> others = {
      {{1, 4}, TextEntity::Kind::url, "https://example.net"},
      {{0, 5}, TextEntity::Kind::url, "https://example.net"},
      {{0, 4}, TextEntity::Kind::mention, "https://example.net"},
      {{0, 4}, TextEntity::Kind::url, "https://example.org"}};
  const std::hash<TextEntity> hash;
  EXPECT_EQ(hash(link), hash(TextEntity(link)));
  for (const auto& other : others) {
    EXPECT_NE(link, other);
    EXPECT_NE(hash(link), hash(other));
  }
}

}  // namespace
}  // namespace brivel::chat
