/*
 * Pins how JSON text becomes a JSONValue and how a JSONValue is written back. Text can take two
 * paths: readJSONValueDirectly works on the text itself and may decline it, while readValue parses
 * a document and decodes that. The first test runs both paths over one table and compares them;
 * the others use the general path or build values in place to fix case selection, equality, round
 * trips, the nesting limit and the refusal of infinity.
 */
#include "agent/messages/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "agent/messages/json_value_reader.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

JSONValue readValue(const char* text) {
  return platform::decode<JSONValue>(platform::parseJson(text));
}

// Only JsonDecodingError becomes an empty result, so any other exception still fails the test. The
// text travels as a C string, so a row must not contain a NUL byte.
std::optional<JSONValue> tryReadValue(const std::string& text) {
  try {
    return readValue(text.c_str());
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

// The reader without a document gives what parsing and decoding give, number kinds and
// string bytes included, and leaves everything else to them.
TEST(JSONValue, DirectReaderAgreesWithTheGeneralReader) {
  // `direct` means both readers accept the text, `general` that only the general one does, and
  // `refused` that neither does.
  enum class Way { direct, general, refused };
  const struct {
    std::string text;
    Way way;
  } cases[] = {
      {R"({"command":"echo step 1"})", Way::direct},
      {R"( { "command" : "ls -la /tmp" , "timeout" : 30 } )", Way::direct},
      {R"({"a":[1,-2,3.5,-0.0,1e3,2E-3,true,false,null,"x",[],{}],"b":{"c":{"d":[[]]}}})",
       Way::direct},
      {R"({"text":"quote \" back \\ slash \/ \b\f\n\r\t \u00e9 \ud83d\ude00 é 漢"})", Way::direct},
      {R"({"n":9223372036854775807,"m":-9223372036854775808,"z":-0})", Way::direct},
      {R"("just a string")", Way::direct},
      {"42", Way::direct},
      {"[]", Way::direct},
      {"null", Way::direct},
      // Left to the general reader, which reads them.
      {R"({"n":9223372036854775808})", Way::general},
      {R"({"n":1e-320})", Way::general},
      {R"({"caf\u00e9":1})", Way::general},
      {"{\"caf\xC3\xA9\":1}", Way::general},
      {R"({"a":1,"a":2})", Way::general},
      {std::string(40, '[') + std::string(40, ']'), Way::general},
      // Malformed: the general reader refuses them too.
      {"", Way::refused},
      {R"({"command":"echo)", Way::refused},
      {R"({"a":1,})", Way::refused},
      {R"({"a":01})", Way::refused},
      {R"({"a":1.})", Way::refused},
      {R"({"a":nul})", Way::refused},
      {R"({"a":"\x"})", Way::refused},
      {R"({"a":"\ud800"})", Way::refused},
      {"{\"a\":\"\xff\"}", Way::refused},
      {"{\"a\":\"tab\there\"}", Way::refused},
      {R"({"a":1} {})", Way::refused},
      {R"([1 2])", Way::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto direct = readJSONValueDirectly(c.text);
    const auto general = tryReadValue(c.text);
    // An empty direct result does not mean bad text. 9223372036854775808 is one past the int64
    // maximum: the direct reader declines it, yet the general one reads it.
    EXPECT_EQ(direct.has_value(), c.way == Way::direct);
    EXPECT_EQ(general.has_value(), c.way != Way::refused);
    if (direct && general) {
      EXPECT_EQ(platform::dumpJson(platform::encode(*direct)),
                platform::dumpJson(platform::encode(*general)));
      // The dump shows text, not the storage case, so the case of the outermost value is compared
      // separately.
      EXPECT_EQ(direct->storage().index(), general->storage().index());
    }
  }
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
    // The integer case ends at the int64 limits: 9223372036854775807 gives index 1, and one more
    // gives index 2, the case 42.5 also takes.
    EXPECT_EQ(readValue(c.json).storage().index(), c.caseIndex);
  }
  EXPECT_TRUE(readValue("null").isNull());
  for (const char* notNull : {"{}", "[]", "\"\"", "0", "false"}) EXPECT_FALSE(readValue(notNull).isNull());
}

TEST(JSONValue, EqualityIsByCaseAndPayload) {
  // The case counts before the number: integer 1 and double 1.0 differ although they are
  // numerically equal.
  EXPECT_NE(JSONValue(int64_t{1}), JSONValue(1.0));
  EXPECT_NE(JSONValue("true"), JSONValue(true));
  // Doubles compare by the IEEE rules, so a NaN value is unequal even to another NaN, while 0.0
  // and -0.0 are equal.
  EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  EXPECT_EQ(JSONValue(), JSONValue(nullptr));
  // Member order in an object does not affect equality; element order in an array does.
  EXPECT_EQ(readValue(R"({"a": 1, "b": [true, null]})"), readValue(R"({"b": [true, null], "a": 1})"));
  EXPECT_NE(readValue("[1, 2]"), readValue("[2, 1]"));
  EXPECT_EQ(JSONValue("caf\u00e9"), JSONValue("cafe\u0301"));  // canonically equivalent
}

TEST(JSONValue, RoundTripsWithoutAddingOrDropping) {
  for (const char* text :
       {"null", "true", "-7", "\"x\"", "[1,\"a\",null,[{}]]", R"({"k":{"n":[1.5,false]}})"}) {
    SCOPED_TRACE(text);
    // Texts are compared rather than values, so each row must already be in the compact form
    // dumpJson writes.
    EXPECT_EQ(platform::dumpJson(platform::encode(readValue(text))), text);
  }
}

// A value half as deep as a whole document may be, so a stored record wrapping it reads back.
TEST(JSONValue, NestingDeeperThanItsLimitIsRefused) {
  // Each round opens two containers, an object and an array. With the limit of 256, 128 rounds
  // give exactly 256 levels and 129 give 258.
  const auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) text += R"({"a":[)";
    text += "1";
    for (std::size_t level = 0; level < depth; ++level) text += "]}";
    return platform::parseJson(text);
  };
  // Leaves room for the 258-level text within the document limit, so that its refusal comes from
  // decoding and not from parsing.
  static_assert(JSONValue::kMaxDepth * 2 <= platform::kMaxJsonDepth);
  const auto deepest = nested(JSONValue::kMaxDepth / 2);
  EXPECT_EQ(platform::encode(platform::decode<JSONValue>(deepest)), deepest);
  try {
    (void)platform::decode<JSONValue>(nested(JSONValue::kMaxDepth / 2 + 1));
    ADD_FAILURE() << "decoded a value nested too deeply";
  } catch (const platform::JsonDecodingError& error) {
    EXPECT_EQ(error.kind(), platform::JsonDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.description(), "The value nests deeper than 256 levels.");
    // Only the start of the path is fixed; how far down the reader stops is left open.
    EXPECT_TRUE(error.codingPath().starts_with("a[0].a[0]")) << error.codingPath();
  }
}

TEST(JSONValue, NonFiniteDoublesAreNotWritten) {
  // Building the value succeeds; the failure comes at encoding, even for a number inside an
  // object, because JSON has no spelling for infinity.
  const auto value = JSONValue::object({{"bad", JSONValue(INFINITY)}});
  EXPECT_THROW((void)platform::encode(value), platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
