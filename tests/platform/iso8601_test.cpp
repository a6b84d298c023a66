/*
 * Checks the conversion between milliseconds since 1970 and ISO 8601 text in both directions. The
 * first table formats each time with and without milliseconds and reads both texts back. The other
 * tests cover the strict reader of the seconds form, the offsets and fractions that the general
 * reader takes, and the texts it must refuse. A refusal is always nullopt, so no time value, not
 * even 0 or -1, can be mistaken for one.
 */
#include "platform/iso8601.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::platform {
namespace {

// The rows sit on calendar edges: leap day 2000, the first of March in 1900 and 2100, which have
// no leap day, year 0 and the years before it, the step to five-digit years with their sign, and
// both ends of int64_t.
TEST(Iso8601, FormatsAndParsesBackUtcTimes) {
  const struct {
    int64_t milliseconds;
    std::string_view text;
    // Rounded down, not towards zero: -1 ms is 23:59:59 of the day before 1970, not 00:00:00.
    std::string_view seconds;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
      {1'797'147'657'123, "2026-12-13T07:40:57.123Z", "2026-12-13T07:40:57Z"},
      {951'825'600'000, "2000-02-29T12:00:00.000Z", "2000-02-29T12:00:00Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59Z"},
      {-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
      {-2'203'891'200'000, "1900-03-01T00:00:00.000Z", "1900-03-01T00:00:00Z"},
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z", "2100-03-01T00:00:00Z"},
      {-62'135'596'800'000, "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z", "0000-01-01T00:00:00Z"},
      {-62'198'755'200'000, "-0001-01-01T00:00:00.000Z", "-0001-01-01T00:00:00Z"},
      {253'402'300'799'000, "9999-12-31T23:59:59.000Z", "9999-12-31T23:59:59Z"},
      {253'402'300'800'000, "+10000-01-01T00:00:00.000Z", "+10000-01-01T00:00:00Z"},
      {std::numeric_limits<int64_t>::max(), "+292278994-08-17T07:12:55.807Z",
       "+292278994-08-17T07:12:55Z"},
      {std::numeric_limits<int64_t>::min(), "-292275055-05-16T16:47:04.192Z",
       "-292275055-05-16T16:47:04Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatIso8601(c.milliseconds), c.text);
    EXPECT_EQ(formatIso8601Seconds(c.milliseconds), c.seconds);
    // Appended after what the text held, which stays.
    std::string appended = "at ";
    appendIso8601Seconds(appended, c.milliseconds);
    EXPECT_EQ(appended, "at " + std::string(c.seconds));
    // Only the text with milliseconds holds the full value, so only it must return the exact
    // input.
    EXPECT_EQ(parseIso8601(c.text), c.milliseconds);
    // The seconds form alone reads as what it says, to the second; with four digits a year.
    const auto wholeSeconds = parseIso8601(c.seconds);
    // A seconds text with a four-digit unsigned year has 20 characters; signed years make it
    // longer and are refused. For the smallest int64_t the seconds text lies 192 ms below the
    // range, which does no harm as its length already expects nullopt.
    EXPECT_EQ(parseIso8601Seconds(c.seconds),
              c.seconds.size() == 20 ? wholeSeconds : std::nullopt);
  }
}

// The seconds form's reader takes nothing else, whatever the general reader makes of it.
TEST(Iso8601, SecondsFormReaderTakesThatFormAlone) {
  // Some rows, such as the offset and the lower-case letters, are good input for parseIso8601.
  // Several are 20 characters long, so a check of the length alone would not refuse them.
  const std::string_view others[] = {
      "2026-12-13T07:40:57.123Z", "2026-12-13T07:40:57+02:00", "2026-12-13t07:40:57z",
      "+2026-12-13T07:40:57Z",    "2026-12-13T07:40:57",       "2026-02-30T07:40:57Z",
      "2026-12-13T24:00:00Z",     "2026-12-13T07:40:5xZ",
  };
  for (const auto text : others) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseIso8601Seconds(text), std::nullopt);
  }
}

// An offset is subtracted to reach UTC: 09:40:57+02:00 and 02:10:57-05:30 are both 07:40:57Z.
// Digits past the third are cut, not rounded, so .9999 gives 999 ms. A fraction counts forward
// before 1970 too: -1000 + 500 = -500.
TEST(Iso8601, ParsesOffsetsAndFractions) {
  constexpr int64_t kBase = 1'797'147'657'000;  // 2026-12-13T07:40:57Z
  const struct {
    std::string_view text;
    int64_t milliseconds;
  } cases[] = {
      {"2026-12-13T09:40:57+02:00", kBase},
      {"2026-12-13T02:10:57-05:30", kBase},
      {"2026-12-13T07:40:57+00:00", kBase},
      {"2026-12-13T07:40:57-00:00", kBase},
      {"2026-12-14T06:40:57+23:00", kBase},
      {"2026-12-13t07:40:57z", kBase},
      {"2026-12-13T07:40:57.5Z", kBase + 500},
      {"2026-12-13T07:40:57.05Z", kBase + 50},
      {"2026-12-13T07:40:57.123456789Z", kBase + 123},
      {"2026-12-13T07:40:57.9999Z", kBase + 999},
      {"2026-12-13T09:40:57.250+02:00", kBase + 250},
      {"1969-12-31T23:59:59.5Z", -500},
      {"+2026-12-13T07:40:57Z", kBase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseIso8601(c.text), c.milliseconds);
  }
}

// The limits meet the accepted rows of the other tests: +23:00 is read and +24:00 refused, and the
// largest time ends in .807 while .808 would overflow.
TEST(Iso8601, RefusesMalformedAndOutOfRangeTexts) {
  const std::string_view cases[] = {
      "",
      "2026-12-13",
      "2026-12-13T07:40:57",  // no zone
      "2026-12-13 07:40:57Z",
      "20261213T074057Z",  // basic format
      " 2026-12-13T07:40:57Z",
      "2026-12-13T07:40:57Z ",
      "2026-12-13T07:40:57Zjunk",
      "2026-12-13T07:40Z",
      "2026-1-13T07:40:57Z",
      "2026-12-13T7:40:57Z",
      "2026-00-13T07:40:57Z",
      "2026-13-01T00:00:00Z",
      "2026-12-00T00:00:00Z",
      "2026-12-32T00:00:00Z",
      "2026-04-31T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",  // divisible by 100
      "2026-12-13T24:00:00Z",
      "2026-12-13T23:60:00Z",
      "2026-12-13T23:59:60Z",
      "2026-12-13T07:40:57.Z",
      "2026-12-13T07:40:57.12a3Z",
      "2026-12-13T07:40:57+02",
      "2026-12-13T07:40:57+0200",
      "2026-12-13T07:40:57+24:00",
      "2026-12-13T07:40:57+02:60",
      "2026-12-13T07:40:57+-2:00",
      "-001-01-01T00:00:00Z",         // an expanded year has four digits
      "+0000000001-01-01T00:00:00Z",  // ten digits
      "+999999999-12-31T23:59:59Z",   // beyond the range of milliseconds
      "-999999999-01-01T00:00:00Z",
      "+292278994-08-17T07:12:55.808Z",  // one past the largest
      "-292275055-05-16T16:47:04.191Z",  // one before the smallest
      "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96-12-13T07:40:57Z",  // full-width digits
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseIso8601(text), std::nullopt);
  }
}

}  // namespace
}  // namespace brivel::platform
