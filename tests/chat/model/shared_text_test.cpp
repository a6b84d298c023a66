/*
 * Checks that SharedText acts as an immutable value even where copies and substrings share one
 * buffer. Appending returns a new text, so the tests grow several texts from one source and then
 * read the source and the results back. Where the sharing itself matters, data pointers are
 * compared too, since equal bytes alone would not rule out a copy.
 */
#include "chat/model/shared_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::chat {
namespace {

// Each step appends a piece to one of the texts made so far (or the first one), making a new
// text; at the end every text must still read as it did when it was made.
TEST(SharedText, EveryTextKeepsItsBytesWhateverIsAppendedToItsCopies) {
  // Step n (from 0) makes text n + 1, so an index may only name a text made by an earlier step.
  // From "ab", the steps {0, "c"}, {0, "X"}, {1, "d"}, {2, "Y"} make abc, abX, abcd and abXY.
  struct Append {
    std::size_t from;  // index of the text appended to
    std::string piece;
  };
  const struct {
    std::string name;
    std::string first;
    std::vector<Append> appends;
  } cases[] = {
      {"the newest grows", "ab", {{0, "c"}, {1, "d"}, {2, "e"}}},
      {"an older copy grows after the newest", "ab", {{0, "c"}, {0, "X"}, {1, "d"}, {2, "Y"}}},
      {"two branches from one text", "", {{0, "a"}, {1, "b"}, {1, "c"}, {2, "d"}, {3, "e"}}},
      {"empty pieces", "", {{0, ""}, {1, "a"}, {2, ""}, {1, "b"}}},
      {"past the room taken", "0123456789",
       {{0, std::string(40, 'x')}, {1, "y"}, {2, std::string(200, 'z')}, {3, "w"}}},
      {"multibyte text", "h\xC3\xA9", {{0, "\xE2\x82\xAC"}, {0, "\xF0\x9F\x98\x80"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SharedText> texts{SharedText(c.first)};
    std::vector<std::string> expected{c.first};
    for (const auto& append : c.appends) {
      texts.push_back(texts[append.from].appending(append.piece));
      expected.push_back(expected[append.from] + append.piece);
    }
    // Checked only after the last append, because a later step that wrote over shared bytes would
    // show up in an earlier text.
    for (std::size_t index = 0; index < texts.size(); ++index) {
      SCOPED_TRACE(index);
      EXPECT_EQ(texts[index].view(), expected[index]);
      EXPECT_EQ(texts[index].size(), expected[index].size());
    }
  }
}

TEST(SharedText, AppendingItsOwnBytes) {
  const SharedText text("abc");
  // The piece is a view into the text being grown, so its bytes must stay readable until the
  // result has been built.
  const auto doubled = text.appending(text.view());
  EXPECT_EQ(doubled.view(), "abcabc");
  EXPECT_EQ(doubled.appending(doubled.view().substr(1, 2)).view(), "abcabcbc");
  EXPECT_EQ(text.view(), "abc");
}

TEST(SharedText, ComparesByBytes) {
  const SharedText grown = SharedText("ab").appending("c");
  const struct {
    std::string name;
    SharedText left;
    SharedText right;
    bool isEqual;
  } cases[] = {
      {"copies", grown, grown, true},
      {"same bytes, separate texts", grown, SharedText("abc"), true},
      {"a prefix", grown, SharedText("ab"), false},
      {"same length, other bytes", grown, SharedText("abd"), false},
      {"empty and default", SharedText(""), SharedText(), true},
      {"a longer copy of the same bytes", grown, grown.appending("d"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both orders are compared, since a prefix and its longer copy would match if only the left
    // side's length counted.
    EXPECT_EQ(c.left == c.right, c.isEqual);
    EXPECT_EQ(c.right == c.left, c.isEqual);
  }
}

TEST(SharedText, SubstringsShareTheBytesAndGrowApart) {
  const auto text = SharedText("ab").appending("cdef");
  const auto middle = text.substr(1, 3);
  EXPECT_EQ(middle.view(), "bcd");
  // The address shows that the substring points into the bytes of text and is not a copy.
  EXPECT_EQ(middle.view().data(), text.view().data() + 1);
  const struct {
    const char* name;
    SharedText substring;
    std::string expected;
  } cases[] = {
      {"past the end", text.substr(4, 10), "ef"},
      {"offset past the end", text.substr(9, 1), ""},
      {"empty", text.substr(2, 0), ""},
      {"the whole", text.substr(0, 6), "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.substring.view(), c.expected);
  }
  // A suffix ends where the text does, so it grows in place; a middle copies first; neither
  // changes what the others read.
  const auto suffix = text.substr(2, 4).appending("g");
  const auto grownMiddle = middle.appending("X");
  // The "g" already follows the shared bytes, so "h" has to go elsewhere or suffix would read
  // "cdefh".
  const auto grown = text.appending("h");
  EXPECT_EQ(suffix.view(), "cdefg");
  EXPECT_EQ(suffix.view().data(), text.view().data() + 2);
  EXPECT_EQ(grownMiddle.view(), "bcdX");
  EXPECT_EQ(grown.view(), "abcdefh");
  EXPECT_EQ(middle.view(), "bcd");
  EXPECT_EQ(text.view(), "abcdef");
}

}  // namespace
}  // namespace brivel::chat
