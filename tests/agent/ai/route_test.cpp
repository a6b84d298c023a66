/*
 * Checks that a RouteSpec survives the trip through JSON and that its equality and hash agree. Two
 * builders supply a spec with the fewest members set and one with every optional part filled in;
 * the stored form of both lives in one JSON fixture. The tests encode against that fixture, then
 * damage copies of it to see which error kind and coding path come back. The last test covers the
 * equality rules that hashed containers rely on.
 */
#include "agent/ai/route.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

// A file that can't be opened gives no text here, so the parser then receives an empty string; the
// stream state is not checked.
Json readRouteFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/model/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

RouteSpec minimal() {
  return {.route = "openai",
          .api = "openai-responses",
          .baseUrl = "https://api.openai.com/v1",
          .authProvider = "openai"};
}

RouteSpec full() {
  return {.route = "proxy",
          .api = "openai-responses",
          .baseUrl = "https://proxy.example.com/v1",
          .authProvider = "brivel",
          .headers = {{"x-client", "brivel-desktop"}},
          .promptCaching = "auto",
          .costReportedByServer = true};
}

TEST(RouteSpec, WritesItsStoredFormAndHashesEqualAfterReading) {
  const auto stored = readRouteFixture("route.json");
  const struct {
    const char* name;
    RouteSpec spec;
  } cases[] = {{"minimal", minimal()}, {"full", full()}};
  // Encoding is compared with the fixture rather than with a second encode, so a renamed or
  // dropped member shows up even if reading and writing still agree with each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& json = stored.at(c.name);
    EXPECT_EQ(platform::encode(c.spec), json);
    const auto decoded = platform::decode<RouteSpec>(json);
    EXPECT_EQ(decoded, c.spec);
    EXPECT_EQ(std::hash<RouteSpec>{}(decoded), std::hash<RouteSpec>{}(c.spec));
  }
  // The builder leaves these members out of its designated initializers, so the values seen here
  // are the defaults of RouteSpec.
  EXPECT_TRUE(minimal().headers.empty());
  EXPECT_FALSE(minimal().promptCaching.has_value());
  EXPECT_FALSE(minimal().costReportedByServer);
}

// Each row breaks one member of the full form. A removed member is keyNotFound, a null is
// valueNotFound and a wrong type is typeMismatch. The path reaches into maps: false under headers
// reports "headers.x-client", not "headers".
TEST(RouteSpec, RefusesMissingOrMistypedMembers) {
  const auto stored = readRouteFixture("route.json").at("full");
  const struct {
    const char* key;
    Json replacement;  // a discarded value removes the member
    JsonDecodingError::Kind kind;
    const char* path;
  } cases[] = {
      {"headers", Json(Json::value_t::discarded), JsonDecodingError::Kind::keyNotFound, "headers"},
      {"headers", Json(nullptr), JsonDecodingError::Kind::valueNotFound, "headers"},
      {"headers", Json::object({{"x-client", false}}), JsonDecodingError::Kind::typeMismatch,
       "headers.x-client"},
      {"route", Json(Json::value_t::discarded), JsonDecodingError::Kind::keyNotFound, "route"},
      {"authProvider", Json(3), JsonDecodingError::Kind::typeMismatch, "authProvider"},
      {"costReportedByServer", Json(Json::value_t::discarded), JsonDecodingError::Kind::keyNotFound,
       "costReportedByServer"},
      {"costReportedByServer", Json(1), JsonDecodingError::Kind::typeMismatch,
       "costReportedByServer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The copy keeps one row's damage from leaking into the next.
    auto json = stored;
    if (c.replacement.is_discarded()) {
      json.erase(c.key);
    } else {
      json[c.key] = c.replacement;
    }
    try {
      (void)platform::decode<RouteSpec>(json);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
    }
  }
  // Unlike headers, promptCaching may be null: it then reads as absent instead of raising
  // valueNotFound.
  auto nullCaching = stored;
  nullCaching["promptCaching"] = nullptr;
  EXPECT_FALSE(platform::decode<RouteSpec>(nullCaching).promptCaching.has_value());
}

TEST(RouteSpec, EqualityAndHashKeepAbsenceApart) {
  // An optional that is set differs from one that is absent, and a header that is present differs
  // from a missing one, whatever text they hold.
  auto emptyCaching = minimal();
  emptyCaching.promptCaching = "";
  EXPECT_NE(minimal(), emptyCaching);
  auto withHeader = minimal();
  withHeader.headers["x"] = "";
  EXPECT_NE(minimal(), withHeader);
  // One name uses the single code point U+00EB, the other an e followed by the combining mark
  // U+0308. The bytes differ but the text is canonically equivalent, so the specs must be equal,
  // and equal specs must hash alike.
  auto composed = minimal();
  composed.headers["x-name"] = "Zo\u00eb";
  auto decomposed = minimal();
  decomposed.headers["x-name"] = "Zoe\u0308";
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<RouteSpec>{}(composed), std::hash<RouteSpec>{}(decomposed));
  // Four specs go in and the repeated minimal one collapses, leaving three. That works only while
  // hash and equality agree.
  const std::unordered_set<RouteSpec> routes = {minimal(), full(), minimal(), emptyCaching};
  EXPECT_EQ(routes.size(), 3U);
}

}  // namespace
}  // namespace brivel::agent
