/*
 * Checks the stored forms of Usage, an object of whole token counts with a nested cost in doubles,
 * and of StopReason, a bare string. Usage is kept as given: no total is computed or corrected,
 * unknown members are dropped, and each tested omission is an error at its own path. StopReason
 * accepts its exact texts and reports anything else tried here as corrupt data.
 */
#include "agent/messages/usage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "agent/messages/message_json_support.hpp"
#include "agent/messages/stop_reason.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(Usage, StoredFormRoundTripsInFieldOrder) {
  const auto stored = test::loadMessageFixture("usage.json");
  const auto usage = platform::decode<Usage>(stored);
  EXPECT_EQ(usage.input, 120);
  EXPECT_EQ(usage.totalTokens, 155);
  EXPECT_DOUBLE_EQ(usage.cost.output, 0.525);
  EXPECT_EQ(platform::encode(usage), stored);
  // Comparing with the fixture would also accept 120.0, so the count is checked to be an integer.
  EXPECT_TRUE(platform::encode(usage)["input"].is_number_integer());
}

TEST(Usage, DefaultIsAllZeroAndNothingIsDerived) {
  EXPECT_EQ(Usage{}, (Usage{0, 0, 0, 0, 0, Usage::Cost{}}));
  // A total that is not the sum of the counts is stored and written back as given.
  Usage odd;
  // The counts add up to 3 while the total says 99, and the round trip must keep 99.
  odd.input = 1;
  odd.output = 2;
  odd.totalTokens = 99;
  EXPECT_EQ(platform::decode<Usage>(platform::encode(odd)), odd);

  auto otherTotal = odd;
  // Cost is part of equality, so a change of 0.01 in it is enough to make two usages differ.
  otherTotal.cost.total = 0.01;
  EXPECT_NE(otherTotal, odd);
  Usage::Cost negativeZero;
  // Costs compare as doubles, so negative zero equals the default zero.
  negativeZero.input = -0.0;
  EXPECT_EQ(negativeZero, Usage::Cost{});
}

TEST(Usage, ExtraMembersAreDropped) {
  auto stored = test::loadMessageFixture("usage.json");
  auto withExtra = stored;
  // An unknown member causes no error and is gone after one read and write.
  withExtra["reasoning"] = 12;
  EXPECT_EQ(platform::encode(platform::decode<Usage>(withExtra)), stored);
}

TEST(Usage, EveryMemberIsRequiredAndCountsAreWhole) {
  // Each variant below damages one member of its own copy of the good fixture, so the reported
  // path can only point to that member.
  const auto stored = test::loadMessageFixture("usage.json");
  auto withoutTotal = stored;
  withoutTotal.erase("totalTokens");
  auto nullCost = stored;
  nullCost["cost"] = nullptr;
  auto fractional = stored;
  fractional["input"] = 1.5;
  auto textCount = stored;
  textCount["output"] = "35";
  auto withoutCostTotal = stored;
  withoutCostTotal["cost"].erase("total");
  const struct {
    const char* name;
    // Refers to the variants above instead of copying them, so they must stay unchanged until the
    // loop has run.
    const Json& json;
    Kind kind;
    const char* path;
  } rows[] = {
      {"no totalTokens", withoutTotal, Kind::keyNotFound, "totalTokens"},
      {"null cost", nullCost, Kind::valueNotFound, "cost"},
      {"fractional count", fractional, Kind::typeMismatch, "input"},
      {"count as text", textCount, Kind::typeMismatch, "output"},
      {"no cost total", withoutCostTotal, Kind::keyNotFound, "cost.total"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::expectDecodingError<Usage>(row.json, row.kind, row.path);
  }
}

TEST(Usage, NonFiniteCostCannotBeWritten) {
  Usage usage;
  // Infinity can be held in memory but has no JSON form, so encoding throws and writes no
  // substitute.
  usage.cost.total = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)platform::encode(usage), platform::JsonEncodingError);
}

TEST(StopReason, TextsAreExact) {
  // A new StopReason needs its own row here; the loop cannot notice one that is left out.
  const struct {
    StopReason reason;
    const char* text;
  } cases[] = {{StopReason::stop, "stop"},
               {StopReason::length, "length"},
               {StopReason::toolUse, "toolUse"},
               {StopReason::error, "error"},
               {StopReason::aborted, "aborted"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(toString(row.reason), row.text);
    EXPECT_EQ(stopReasonFromString(row.text), row.reason);
    EXPECT_EQ(platform::encode(row.reason), Json(row.text));
    EXPECT_EQ(platform::decode<StopReason>(Json(row.text)), row.reason);
  }
}

TEST(StopReason, OtherValuesAreCorruptData) {
  // Near misses in case or spelling, empty text and a number. The number too is corrupt data here
  // and not a type mismatch, unlike a boolean given as a message role.
  for (const auto& json : {Json("tool_use"), Json(""), Json("ToolUse"), Json("STOP"), Json(1)}) {
    SCOPED_TRACE(json.dump());
    // The string check comes first because asking the number 1 for a string would throw.
    EXPECT_FALSE(json.is_string() && stopReasonFromString(json.get<std::string>()));
    test::expectDecodingError<StopReason>(json, Kind::dataCorrupted, "");
  }
}

}  // namespace
}  // namespace brivel::agent
