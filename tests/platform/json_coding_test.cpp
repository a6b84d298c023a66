/*
 * Checks the JSON layer from text to typed values and back: parsing, decoding of primitives and
 * members, objects keyed by a case name, and writing. Most failures are JsonDecodingErrors, which
 * decodingErrorOf catches and returns so that a test can compare kind, coding path and
 * description. The kinds separate a missing key, a null, a wrong type and corrupt data. The last
 * tests cover input at the limits: lone surrogates, numbers too large for a double, deep nesting
 * and invalid UTF-8.
 */
#include "platform/json_coding.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

using Kind = JsonDecodingError::Kind;

// Runs `read` and returns the decoding error it throws; fails the test when it throws none.
template <class Read>
JsonDecodingError decodingErrorOf(Read read) {
  // Catches this one type only; any other exception leaves the helper and fails the test as an
  // uncaught one.
  try {
    read();
  } catch (const JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "expected a JsonDecodingError";
  // Something has to be returned, as ADD_FAILURE does not leave the function. Even if a caller's
  // own comparison happens to match this error, the failure recorded above stands.
  return JsonDecodingError::dataCorrupted("none");
}

// The value decides, not the spelling: 3.0 and 1e3 are whole and accepted. A fraction is a
// typeMismatch, while a whole number beyond int64_t, such as its maximum plus one, is
// dataCorrupted.
TEST(JsonCoding, Int64AcceptsWholeNumbersOnly) {
  const struct {
    const char* json;
    std::optional<int64_t> expected;  // nullopt: refused
    // Read only for refused rows; the default serves the out-of-range ones.
    Kind kind = Kind::dataCorrupted;
  } cases[] = {
      {"0", 0},
      {"-42", -42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"3.0", 3},
      {"1e3", 1000},
      {"3.5", std::nullopt, Kind::typeMismatch},
      {"9223372036854775808", std::nullopt},
      {"1e300", std::nullopt},
      {"true", std::nullopt, Kind::typeMismatch},
      {"\"7\"", std::nullopt, Kind::typeMismatch},
      {"null", std::nullopt, Kind::valueNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsed outside decodingErrorOf, so that an error of the parser cannot pass for the expected
    // one of decodeInt64.
    const auto json = parseJson(c.json);
    if (c.expected) {
      EXPECT_EQ(decodeInt64(json), *c.expected);
    } else {
      EXPECT_EQ(decodingErrorOf([&] { (void)decodeInt64(json); }).kind(), c.kind);
    }
  }
}

TEST(JsonCoding, PrimitivesAreNeverCoerced) {
  EXPECT_EQ(decodingErrorOf([] { (void)decodeBool(parseJson("1")); }).kind(), Kind::typeMismatch);
  EXPECT_EQ(decodingErrorOf([] { (void)decodeString(parseJson("1")); }).kind(),
            Kind::typeMismatch);
  EXPECT_EQ(decodingErrorOf([] { (void)decodeDouble(parseJson("\"1\"")); }).kind(),
            Kind::typeMismatch);
  // Not a coercion: JSON has one number type, so a whole number is a valid double.
  EXPECT_EQ(decodeDouble(parseJson("2")), 2.0);
}

TEST(JsonCoding, MissingAndNullAreTheSameForOptionalMembers) {
  const auto object = parseJson(R"({"present": "x", "nothing": null})");
  EXPECT_EQ(optional<std::string>(object, "present"), "x");
  EXPECT_EQ(optional<std::string>(object, "nothing"), std::nullopt);
  EXPECT_EQ(optional<std::string>(object, "absent"), std::nullopt);
  // The two fallbacks differ, so a valueOr that returned a fixed value for what is missing would
  // fail one of the lines.
  EXPECT_EQ(valueOr<bool>(object, "nothing", true), true);
  EXPECT_EQ(valueOr<bool>(object, "absent", false), false);
}

// Absent, null and mistyped members have kinds of their own, and each error names the member in
// its path.
TEST(JsonCoding, RequiredMembersNameWhatIsWrong) {
  const auto object = parseJson(R"({"nothing": null, "count": "three"})");
  const auto missing = decodingErrorOf([&] { (void)required<int64_t>(object, "absent"); });
  EXPECT_EQ(missing.kind(), Kind::keyNotFound);
  EXPECT_EQ(missing.codingPath(), "absent");

  const auto null = decodingErrorOf([&] { (void)required<int64_t>(object, "nothing"); });
  EXPECT_EQ(null.kind(), Kind::valueNotFound);
  EXPECT_EQ(null.codingPath(), "nothing");

  const auto mistyped = decodingErrorOf([&] { (void)required<int64_t>(object, "count"); });
  EXPECT_EQ(mistyped.kind(), Kind::typeMismatch);
  EXPECT_EQ(mistyped.codingPath(), "count");

  // Asking a value that is no object for a member is a wrong type, not a missing key.
  const auto notObject = decodingErrorOf([] { (void)required<int64_t>(parseJson("[]"), "x"); });
  EXPECT_EQ(notObject.kind(), Kind::typeMismatch);
}

// Elements add their index from zero in brackets and keys are joined by dots. The elements before
// the bad one decode well, so 2.5 is reported as list[2] and "no" as map.a[1].
TEST(JsonCoding, CodingPathLeadsThroughArraysAndMaps) {
  const auto object = parseJson(R"({"list": [1, 2, 2.5], "map": {"a": [true, "no"]}})");
  const auto inList = decodingErrorOf([&] { (void)required<std::vector<int64_t>>(object, "list"); });
  EXPECT_EQ(inList.codingPath(), "list[2]");
  const auto inMap = decodingErrorOf(
      [&] { (void)required<std::map<std::string, std::vector<bool>>>(object, "map"); });
  EXPECT_EQ(inMap.codingPath(), "map.a[1]");
  EXPECT_EQ(inMap.kind(), Kind::typeMismatch);
}

TEST(JsonCoding, WritesDeclarationOrderAndLeavesAbsentOptionalsOut) {
  // zeta is set before alpha on purpose: an object that sorted its keys would swap them in the
  // output.
  auto object = Json::object();
  set(object, "zeta", std::string("z"));
  setIfPresent(object, "absent", std::optional<int64_t>());
  set(object, "alpha", int64_t{1});
  // An optional holding false is present and must be written; only an empty one is left out.
  setIfPresent(object, "present", std::optional<bool>(false));
  EXPECT_EQ(dumpJson(object), R"({"zeta":"z","alpha":1,"present":false})");
}

TEST(JsonCoding, NonFiniteNumbersAreNotEncoded) {
  for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    auto object = Json::object();
    EXPECT_THROW(set(object, "value", value), JsonEncodingError);
    // The failed set must not leave the key behind with an empty value, which a caller that
    // catches the error might then write.
    EXPECT_FALSE(object.contains("value"));
  }
  auto object = Json::object();
  set(object, "values", std::vector<double>{1.5, -0.25});
  EXPECT_EQ(dumpJson(object), R"({"values":[1.5,-0.25]})");
}

// Only the keys listed in kCases count. Unknown keys are passed over, so "other" beside "passive"
// is fine, but "other" alone leaves no case and two known keys are one too many.
TEST(JsonCoding, CaseKeyedObjectsHoldExactlyOneCase) {
  constexpr std::string_view kCases[] = {"interrupt", "enqueue", "passive"};
  const struct {
    const char* json;
    const char* caseName;  // null: refused
    // The default covers all refusals but null, which is told apart as valueNotFound.
    Kind kind = Kind::typeMismatch;
  } cases[] = {
      {R"({"enqueue": {}})", "enqueue"},
      {R"({"other": 1, "passive": {"x": 1}})", "passive"},
      {R"({})", nullptr},
      {R"({"other": {}})", nullptr},
      {R"({"interrupt": {}, "enqueue": {}})", nullptr},
      {R"({"interrupt": null})", nullptr, Kind::valueNotFound},
      {R"({"interrupt": "now"})", nullptr},
      {R"("interrupt")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto json = parseJson(c.json);
    if (c.caseName != nullptr) {
      EXPECT_EQ(decodeCaseKeyed(json, kCases).name, c.caseName);
      continue;
    }
    const auto error = decodingErrorOf([&] { (void)decodeCaseKeyed(json, kCases); });
    EXPECT_EQ(error.kind(), c.kind);
  }
  // Checked apart from the table because only here does the wording matter as well as the kind.
  const auto several = decodingErrorOf(
      [&] { (void)decodeCaseKeyed(parseJson(R"({"interrupt": {}, "enqueue": {}})"), kCases); });
  EXPECT_EQ(several.description(), "Invalid number of keys found, expected one.");
}

TEST(JsonCoding, CaseKeyedPayloadsSitUnderUnderscoreZero) {
  // A case with a payload wraps it in "_0"; a case without one still gets an empty object, not
  // null or a bare string.
  EXPECT_EQ(dumpJson(encodePayload("text", std::string("hi"))), R"({"text":{"_0":"hi"}})");
  EXPECT_EQ(dumpJson(encodeCaseKeyed("enqueue")), R"({"enqueue":{}})");

  constexpr std::string_view kCases[] = {"text"};
  const auto json = parseJson(R"({"text": {"_0": "hi", "ignored": 1}})");
  EXPECT_EQ(requiredPayload<std::string>(decodeCaseKeyed(json, kCases)), "hi");

  const auto missing = parseJson(R"({"text": {}})");
  const auto error =
      decodingErrorOf([&] { (void)requiredPayload<std::string>(decodeCaseKeyed(missing, kCases)); });
  EXPECT_EQ(error.kind(), Kind::keyNotFound);
  // The path starts with the case name although only the inner object is passed on, so the decoded
  // case has to carry its path with it.
  EXPECT_EQ(error.codingPath(), "text._0");
}

TEST(JsonCoding, MalformedTextIsDataCorrupted) {
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodingErrorOf([&] { (void)parseJson(text); }).kind(), Kind::dataCorrupted);
  }
}

// Vendors' streams now and then escape half of a surrogate pair alone; their readers take it
// as U+FFFD, while the strict reader that stored records go through still refuses it.
TEST(JsonCoding, LoneSurrogateEscapesReadAsReplacementCharactersOnlyWhenAskedFor) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("a\ud800x")", "a\xEF\xBF\xBDx"},
      {R"("\uDC00")", "\xEF\xBF\xBD"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("end\ud800")", "end\xEF\xBF\xBD"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeString(parseJsonReplacingLoneSurrogates(c.json)), c.text);
    EXPECT_EQ(decodingErrorOf([&] { (void)parseJson(c.json); }).kind(), Kind::dataCorrupted);
  }
  // Whole pairs, an escaped backslash before "ud800" and the escape's own letters are not
  // lone surrogates.
  for (const char* json : {R"("\ud83d\ude00")", R"("\\ud800")", R"("\u00e9 ud800")"}) {
    SCOPED_TRACE(json);
    // On text without lone halves both readers must agree, so replacing may not touch anything
    // else.
    EXPECT_EQ(parseJsonReplacingLoneSurrogates(json), parseJson(json));
  }
  // Three hex digits are a broken escape, not a lone surrogate, and stay refused by the lenient
  // reader too.
  EXPECT_EQ(decodingErrorOf([] { (void)parseJsonReplacingLoneSurrogates(R"("\ud80")"); }).kind(),
            Kind::dataCorrupted);
}

// The largest double is about 1.798e308, so 2e308 is refused and 1.7e308 still read. The sign and
// the place in the document make no difference.
TEST(JsonCoding, NumbersBeyondTheRangeOfADoubleAreUnrecognised) {
  for (const char* text : {"1e400", "[-1e400]", R"({"a":{"b":2e308}})"}) {
    SCOPED_TRACE(text);
    const auto error = decodingErrorOf([&] { (void)parseJson(text); });
    EXPECT_EQ(error.kind(), Kind::dataCorrupted);
    EXPECT_EQ(error.description(), "Unrecognised JSON value");
  }
  EXPECT_EQ(decodeDouble(parseJson("1.7e308")), 1.7e308);
}

// A document nested 100,000 deep is 200 KB: small enough to arrive as a tool call or a file,
// deep enough that any recursion over its tree overflows the stack.
TEST(JsonCoding, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
  const auto arrays = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  std::string objects;
  // Runs kMaxJsonDepth + 1 times because of <=, one level too many, to show that objects count
  // like arrays.
  for (std::size_t level = 0; level <= kMaxJsonDepth; ++level) objects += R"({"a":)";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  const struct {
    std::string text;
    // An odd run of backslashes escapes the quote after it, an even run does not. Where the string
    // does end, the outer bracket counts as well: 1 + kMaxJsonDepth is refused and 1 +
    // (kMaxJsonDepth - 1) is just within.
    bool isWithinLimit;
  } cases[] = {
      {arrays(kMaxJsonDepth), true},
      {arrays(kMaxJsonDepth + 1), false},
      {arrays(100'000), false},
      {objects, false},
      // Brackets inside strings, after escaped quotes too, are text and do not count.
      {"[\"\\\"" + std::string(kMaxJsonDepth + 1, '[') + "\"]", true},
      {"[\"a\\\\\\\"" + std::string(kMaxJsonDepth + 1, '[') + "\"]", true},
      // A quote after an even run of backslashes ends its string: what follows counts.
      {"[\"\\\\\"," + arrays(kMaxJsonDepth) + "]", false},
      {"[\"a\\\\\\\\\"," + arrays(kMaxJsonDepth - 1) + "]", true},
  };
  for (const auto& c : cases) {
    // Cut short because a text can be 200,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 24));
    EXPECT_EQ(isWithinJsonDepthLimit(c.text), c.isWithinLimit);
    if (c.isWithinLimit) {
      EXPECT_NO_THROW((void)parseJson(c.text));
      continue;
    }
    const auto error = decodingErrorOf([&] { (void)parseJson(c.text); });
    EXPECT_EQ(error.kind(), Kind::dataCorrupted);
    // The number is written out here, so a change of kMaxJsonDepth needs this text to be looked at
    // too.
    EXPECT_EQ(error.description(), "The given data nests deeper than 512 levels.");
  }
}

// Writing does not fail on bad bytes. The three bytes of an encoded surrogate become three
// replacement characters, while a lone lead byte becomes one.
TEST(JsonCoding, InvalidUtf8IsWrittenAsReplacementCharacters) {
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"a\xffz", "\"a\xEF\xBF\xBDz\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // a sequence cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                            // valid text is unchanged
  };
  for (const auto& c : cases) {
    auto object = Json::object();
    set(object, "text", c.text);
    // `written` already includes the quotes around the string, so only the key and the closing
    // brace are added.
    EXPECT_EQ(dumpJson(object), std::string(R"({"text":)") + c.written + "}");
  }
}

}  // namespace
}  // namespace brivel::platform
