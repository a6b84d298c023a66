#include "chat/text/engine_text.hpp"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <string>

namespace brivel::chat {
namespace {

std::u16string repeated(std::u16string_view head, std::u16string_view piece, int count) {
  std::u16string text(head);
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The longest user-perceived character, in code points, as the engine's own boundaries see it.
int longestCharacter(const std::u16string& text) {
  const QString string = QString::fromStdU16String(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
  int longest = 0;
  for (qsizetype start = 0, end = finder.toNextBoundary(); end > 0;
       start = end, end = finder.toNextBoundary()) {
    longest = std::max(longest, static_cast<int>(string.mid(start, end - start).toUcs4().size()));
  }
  return longest;
}

// Every character the engine is given holds at most the bound, and the text keeps its length so
// that the layout's indexes name the same characters; what it still draws is the start.
TEST(EngineTextTest, OverlongClustersAreCutToTheBoundAndKeepTheirLength) {
  const struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"letter under marks", repeated(u"a", u"\u0301", 100'000)},
      {"letter under selectors", repeated(u"a", u"\uFE0F", 30'000)},
      {"letter under bidi controls", repeated(u"a", u"\u202E\u202C", 10'000)},
      {"letter under supplementary selectors", repeated(u"a", u"\U000E0100", 1'000)},
      {"leading jamo", repeated(u"", u"\u1100", 30'000)},
      {"syllable under trailing jamo", repeated(u"\u1100\u1161", u"\u11A8", 1'000)},
      {"conjunct chain", repeated(u"", u"\u0915\u094D", 10'000)},
      {"joined smileys", repeated(u"", u"\U0001F600\u200D", 1'000)},
      {"thumb under skin tones", repeated(u"\U0001F44D", u"\U0001F3FD", 1'000)},
      {"thai letter under sara am", repeated(u"\u0E01", u"\u0E33", 50'000)},
      {"lao letter under sara am", repeated(u"\u0E81", u"\u0EB3", 10'000)},
      {"halfwidth kana under sound marks", repeated(u"\uFF76", u"\uFF9E\uFF9F", 10'000)},
      {"prepended marks", repeated(u"", u"\u0D4E", 10'000) + u"\u0D15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prepared = engineText(c.text);
    ASSERT_EQ(prepared.size(), c.text.size());
    EXPECT_LE(longestCharacter(prepared), kMaxJoinedCodePoints);
    const auto kept = std::u16string_view(c.text).substr(0, 8);
    EXPECT_EQ(std::u16string_view(prepared).substr(0, 8), kept);
  }
}

// Written languages and emoji sequences stay within the bound and reach the engine as they are;
// control characters but the tab become word joiners.
TEST(EngineTextTest, ClustersWithinTheBoundAreLeftAsTheyAre) {
  const std::u16string untouched[] = {
      u"e\u0301 caf\u00E9 a\tb",
      u"\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC",
      u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
      u"\u0915\u094D\u0937\u094D\u092E\u094D\u092F",
      u"\u1100\u1161\u11A8\uAC00",
      u"\u0E01\u0E33\u0E19\u0E49\u0E33 \u0E81\u0EB3 \uFF76\uFF9E\uFF8A\uFF9F",
      repeated(u"z", u"\u0300", kMaxJoinedCodePoints - 1) + u" next",
      u"\u05D0\u202Eabc\u202C\u200F",
      // Letters joined by zero-width joiners are characters of their own, however many.
      u"a\u200Db\u200Dc\u200Dd\u200De\u200Df\u200Dg\u200Dh\u200Di\u200Dj",
      repeated(u"", u"x\u200D", 40) + u"y",
      repeated(u"", u"\u200D", kMaxJoinedCodePoints) + u"visible",
  };
  for (const auto& text : untouched) {
    SCOPED_TRACE(QString::fromStdU16String(text).toStdString());
    EXPECT_EQ(engineText(text), text);
  }
  EXPECT_EQ(engineText(u"a\u0001b\u007F\u0019\t"), u"a\u2060b\u2060\u2060\t");
}

}  // namespace
}  // namespace brivel::chat
