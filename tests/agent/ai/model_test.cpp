#include "agent/ai/model.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

Json readModelFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/model/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

TEST(Model, ReferenceByIdAndProviderKeepsEveryDefault) {
  const Model model{.id = "gpt-5", .provider = "openai"};
  EXPECT_EQ(model.name, "");
  EXPECT_EQ(model.api, "openai-responses");
  EXPECT_EQ(model.baseUrl, "");
  EXPECT_FALSE(model.reasoning);
  EXPECT_EQ(model.input, std::vector<std::string>{"text"});
  EXPECT_EQ(model.contextWindow, 0);
  EXPECT_EQ(model.maxTokens, 0);
  EXPECT_EQ(model.cost, (Model::Cost{0, 0, 0, 0}));
  EXPECT_FALSE(model.headers.has_value());
  EXPECT_FALSE(model.promptCaching.has_value());
  EXPECT_FALSE(model.costReportedByServer);
}

TEST(Model, WritesItsStoredForm) {
  const auto stored = readModelFixture("model.json");
  Model full{.id = "claude-sonnet-4",
             .name = "Claude Sonnet 4",
             .api = "anthropic-messages",
             .provider = "anthropic",
             .baseUrl = "https://api.anthropic.com",
             .reasoning = true,
             .input = {"text", "image"},
             .contextWindow = 200000,
             .maxTokens = 64000,
             .cost = {.input = 3, .output = 15, .cacheRead = 0.3, .cacheWrite = 3.75},
             .headers = std::map<std::string, std::string>{{"anthropic-beta",
                                                            "fine-grained-tool-streaming"}},
             .promptCaching = "auto"};
  Model emptyHeaders{.id = "m",
                     .provider = "p",
                     .input = {},
                     .headers = std::map<std::string, std::string>{},
                     .costReportedByServer = true};
  const struct {
    const char* name;
    Model model;
  } cases[] = {
      {"full", full},
      {"referenceOnly", Model{.id = "gpt-5", .provider = "openai"}},
      {"emptyHeaders", emptyHeaders},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& json = stored.at(c.name);
    EXPECT_EQ(platform::encode(c.model), json);
    EXPECT_EQ(platform::decode<Model>(json), c.model);
  }
  // Absent optionals write no key at all, never null.
  const auto written = platform::encode(cases[1].model);
  EXPECT_FALSE(written.contains("headers"));
  EXPECT_FALSE(written.contains("promptCaching"));
}

TEST(Model, OptionalMembersMayBeNullOrMissing) {
  auto json = readModelFixture("model.json").at("full");
  json["headers"] = nullptr;
  json["promptCaching"] = nullptr;
  json["unknown"] = 1;
  const auto model = platform::decode<Model>(json);
  EXPECT_FALSE(model.headers.has_value());
  EXPECT_FALSE(model.promptCaching.has_value());
}

TEST(Model, RefusesMissingOrMistypedRequiredMembers) {
  const auto full = readModelFixture("model.json").at("full");
  const struct {
    const char* name;
    const char* key;  // member of the model, or of its cost when `inCost`
    bool inCost;
    Json replacement;  // a discarded value removes the member
    JsonDecodingError::Kind kind;
    const char* path;
  } cases[] = {
      {"no id", "id", false, Json(Json::value_t::discarded), JsonDecodingError::Kind::keyNotFound,
       "id"},
      {"no cost", "cost", false, Json(Json::value_t::discarded),
       JsonDecodingError::Kind::keyNotFound, "cost"},
      {"no costReportedByServer", "costReportedByServer", false, Json(Json::value_t::discarded),
       JsonDecodingError::Kind::keyNotFound, "costReportedByServer"},
      {"no cacheWrite", "cacheWrite", true, Json(Json::value_t::discarded),
       JsonDecodingError::Kind::keyNotFound, "cost.cacheWrite"},
      {"null name", "name", false, Json(nullptr), JsonDecodingError::Kind::valueNotFound, "name"},
      {"fractional contextWindow", "contextWindow", false, Json(1.5),
       JsonDecodingError::Kind::typeMismatch, "contextWindow"},
      {"string reasoning", "reasoning", false, Json("true"), JsonDecodingError::Kind::typeMismatch,
       "reasoning"},
      {"number in input", "input", false, Json::array({"text", 1}),
       JsonDecodingError::Kind::typeMismatch, "input[1]"},
      {"string price", "output", true, Json("15"), JsonDecodingError::Kind::typeMismatch,
       "cost.output"},
      {"header value not text", "headers", false, Json::object({{"x", 1}}),
       JsonDecodingError::Kind::typeMismatch, "headers.x"},
      {"numeric caching", "promptCaching", false, Json(1), JsonDecodingError::Kind::typeMismatch,
       "promptCaching"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = full;
    auto& target = c.inCost ? json["cost"] : json;
    if (c.replacement.is_discarded()) {
      target.erase(c.key);
    } else {
      target[c.key] = c.replacement;
    }
    try {
      (void)platform::decode<Model>(json);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
    }
  }
}

TEST(Model, EqualityComparesEveryField) {
  const Model base{.id = "m", .provider = "p", .input = {"text", "image"}};
  auto reordered = base;
  reordered.input = {"image", "text"};
  auto emptyHeaders = base;
  emptyHeaders.headers = std::map<std::string, std::string>{};
  auto cheaper = base;
  cheaper.cost.cacheWrite = 0.5;
  auto serverCost = base;
  serverCost.costReportedByServer = true;
  auto caching = base;
  caching.promptCaching = "";
  for (const auto* other : {&reordered, &emptyHeaders, &cheaper, &serverCost, &caching}) {
    EXPECT_NE(base, *other);
  }
  auto composed = base;
  composed.name = "Caf\u00e9";
  auto decomposed = base;
  decomposed.name = "Cafe\u0301";
  EXPECT_EQ(composed, decomposed);
}

TEST(Model, NonFinitePriceFailsToEncode) {
  Model model{.id = "m", .provider = "p"};
  model.cost.input = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)platform::encode(model), platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
