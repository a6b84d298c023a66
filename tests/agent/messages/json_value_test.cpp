#include "agent/messages/json_value.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

JSONValue readValue(const char* text) {
  return platform::decode<JSONValue>(platform::parseJson(text));
}

TEST(JSONValue, DecodesEachJsonKindToItsCase) {
  const struct {
    const char* json;
    std::size_t caseIndex;  // index into JSONValue::Storage
  } cases[] = {
      {"null", 6},
      {"true", 0},
      {"1", 1},
      {"42", 1},
      {"9223372036854775807", 1},
      {"-9223372036854775808", 1},
      {"9223372036854775808", 2},
      {"42.5", 2},
      {"\"1\"", 3},
      {"\"\"", 3},
      {"[]", 4},
      {"{}", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(readValue(c.json).storage().index(), c.caseIndex);
  }
  EXPECT_TRUE(readValue("null").isNull());
  for (const char* notNull : {"{}", "[]", "\"\"", "0", "false"}) EXPECT_FALSE(readValue(notNull).isNull());
}

TEST(JSONValue, EqualityIsByCaseAndPayload) {
  EXPECT_NE(JSONValue(int64_t{1}), JSONValue(1.0));
  EXPECT_NE(JSONValue("true"), JSONValue(true));
  EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  EXPECT_EQ(JSONValue(), JSONValue(nullptr));
  EXPECT_EQ(readValue(R"({"a": 1, "b": [true, null]})"), readValue(R"({"b": [true, null], "a": 1})"));
  EXPECT_NE(readValue("[1, 2]"), readValue("[2, 1]"));
  EXPECT_EQ(JSONValue("caf\u00e9"), JSONValue("cafe\u0301"));  // canonically equivalent
}

TEST(JSONValue, RoundTripsWithoutAddingOrDropping) {
  for (const char* text :
       {"null", "true", "-7", "\"x\"", "[1,\"a\",null,[{}]]", R"({"k":{"n":[1.5,false]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(platform::dumpJson(platform::encode(readValue(text))), text);
  }
}

TEST(JSONValue, NonFiniteDoublesAreNotWritten) {
  const auto value = JSONValue::object({{"bad", JSONValue(INFINITY)}});
  EXPECT_THROW((void)platform::encode(value), platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
