/*
 * Pins down how a ResourceDiagnostic is written to JSON, read back and compared. Values leave
 * through platform::encode and dumpJson and come back through readDiagnostic, so the two
 * directions are checked against literal text and against each other. Bad input is judged by the
 * kind and coding path of the JsonDecodingError it raises.
 */
#include "agent/io/resource_diagnostic.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

ResourceDiagnostic readDiagnostic(const std::string& text) {
  return platform::decode<ResourceDiagnostic>(platform::parseJson(text));
}

TEST(ResourceDiagnostic, PathIsWrittenOnlyWhenPresent) {
  const ResourceDiagnostic withoutPath{ResourceDiagnosticSeverity::error, "context", std::nullopt,
                                       "unreadable"};
  EXPECT_EQ(platform::dumpJson(platform::encode(withoutPath)),
            R"({"severity":"error","source":"context","message":"unreadable"})");
  // The second text changes the key order, gives path as an explicit null and adds an unknown key,
  // yet must decode to the same value.
  for (const char* json :
       {R"({"severity":"error","source":"context","message":"unreadable"})",
        R"({"message":"unreadable","path":null,"source":"context","severity":"error","x":1})"}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(readDiagnostic(json), withoutPath);
  }
  // An empty path is a value of its own, distinct from an absent one, and has to survive the round
  // trip.
  auto emptyPath = withoutPath;
  emptyPath.path = "";
  EXPECT_NE(emptyPath, withoutPath);
  EXPECT_EQ(readDiagnostic(platform::dumpJson(platform::encode(emptyPath))), emptyPath);
}

TEST(ResourceDiagnostic, TextsCompareByCanonicalEquivalence) {
  // C3 A9 is the single code point U+00E9, while the other spelling is a plain e followed by the
  // combining accent U+0301 (CC 81). A bytewise comparison would call them different.
  const ResourceDiagnostic composed{ResourceDiagnosticSeverity::warning, "skills",
                                    "/caf\xC3\xA9", "caf\xC3\xA9"};
  const ResourceDiagnostic decomposed{ResourceDiagnosticSeverity::warning, "skills",
                                      "/cafe\xCC\x81", "cafe\xCC\x81"};
  EXPECT_EQ(composed, decomposed);
  auto otherSeverity = composed;
  otherSeverity.severity = ResourceDiagnosticSeverity::error;
  EXPECT_NE(composed, otherSeverity);
}

TEST(ResourceDiagnostic, RefusesUnknownSeveritiesAndMissingTexts) {
  // Severity names are case-sensitive. A string outside the set is corrupt data, while a number is
  // a type mismatch; path may be absent but not of the wrong type.
  const struct {
    const char* json;
    Kind kind;
    const char* path;
  } cases[] = {
      {R"({"severity":"Warning","source":"s","message":"m"})", Kind::dataCorrupted, "severity"},
      {R"({"severity":"info","source":"s","message":"m"})", Kind::dataCorrupted, "severity"},
      {R"({"severity":1,"source":"s","message":"m"})", Kind::typeMismatch, "severity"},
      {R"({"severity":"error","message":"m"})", Kind::keyNotFound, "source"},
      {R"({"severity":"error","source":"s"})", Kind::keyNotFound, "message"},
      {R"({"severity":"error","source":"s","path":3,"message":"m"})", Kind::typeMismatch, "path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)readDiagnostic(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const platform::JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
    }
  }
  EXPECT_EQ(resourceDiagnosticSeverityFromString("warning"), ResourceDiagnosticSeverity::warning);
  EXPECT_EQ(resourceDiagnosticSeverityFromString("ERROR"), std::nullopt);
}

}  // namespace
}  // namespace brivel::agent
