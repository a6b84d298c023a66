/*
 * Checks the plain functions behind the model picker, which work on values alone and need no
 * files, server or queue. Route priority turns a stored preference into an order of kinds and
 * sorts a model's routes by it. Favourite keys are cleaned on reading, writing and toggling, and
 * the picker groups models into sections or filters them by a query. Most tests compare whole
 * ordered lists, so a change of order fails them as surely as a missing item.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_runtime/models/favorite_model_keys.hpp"
#include "app_runtime/models/model_picker_presentation.hpp"
#include "app_runtime/models/route_priority.hpp"

namespace brivel::runtime {
namespace {

using Kinds = std::vector<ModelRouteKind>;
constexpr auto kCli = ModelRouteKind::cli;
constexpr auto kKey = ModelRouteKind::apiKey;
constexpr auto kHosted = ModelRouteKind::brivel;

// The stored text is split at commas and trimmed, and kinds it leaves out follow in default order:
// "apiKey, cli" gives apiKey, cli, brivel. Names are case-sensitive, so "CLI" is ignored. A kind
// stored twice stays twice.
TEST(RoutePriority, ParsesStoredKindsAndAppendsTheDefaults) {
  const struct {
    std::optional<std::string> stored;
    Kinds order;
  } cases[] = {
      {std::nullopt, {kCli, kKey, kHosted}},
      {"brivel", {kHosted, kCli, kKey}},
      {"apiKey, cli", {kKey, kCli, kHosted}},
      {"CLI", {kCli, kKey, kHosted}},
      {"", {kCli, kKey, kHosted}},
      {"cli,cli", {kCli, kCli, kKey, kHosted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("none"));
    EXPECT_EQ(RoutePriority::parse(c.stored), c.order);
  }
}

// CLI routes sort by id. Key routes have ranks of their own, which put openrouter after anthropic
// and google, and the unranked custom and zz-custom follow by id.
TEST(RoutePriority, SortsByKindThenKeySubrankThenId) {
  const std::vector<RouteOption> options{{"brivel", kHosted, ""},       {"openrouter", kKey, ""},
                                         {"anthropic", kKey, ""},       {"openai-codex", kCli, ""},
                                         {"google", kKey, ""},          {"google-cca", kCli, ""},
                                         {"zz-custom", kKey, ""},       {"custom", kKey, ""}};
  std::vector<std::string> routes;
  for (const auto& option : RoutePriority::sort(options, RoutePriority::parse(std::nullopt))) {
    routes.push_back(option.route);
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"google-cca", "openai-codex", "anthropic", "google",
                                              "openrouter", "custom", "zz-custom", "brivel"}));
}

TEST(FavoriteModelKeys, NormalisesOnEveryOperation) {
  // Lines are trimmed, the carriage return included, blank ones are dropped, and the second K1 is
  // ignored.
  EXPECT_EQ(FavoriteModelKeys::decode("K1\n\n K2 \r\nK1"), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(FavoriteModelKeys::decode(""), std::vector<std::string>{});
  EXPECT_EQ(FavoriteModelKeys::encode({}), "");
  EXPECT_EQ(FavoriteModelKeys::encode({" K1", "K1", ""}), "K1");
  EXPECT_EQ(FavoriteModelKeys::toggled({"K1", "K2"}, "K1"), std::vector<std::string>{"K2"});
  // A newly starred key goes to the front, ahead of the older ones.
  EXPECT_EQ(FavoriteModelKeys::toggled({"K1", "K2"}, "K3"),
            (std::vector<std::string>{"K3", "K1", "K2"}));
  // The key is read as its stored form would read back, so starring " K3 " keeps "K3" and
  // unstarring "K1\t" removes K1; a key that would split or vanish changes nothing.
  const struct {
    std::string key;
    std::vector<std::string> keys;
  } untrimmed[] = {
      {" K3 ", {"K3", "K1", "K2"}},
      {"K1\t", {"K2"}},
      {"K3\nK4", {"K1", "K2"}},
      {" \r\n", {"K1", "K2"}},
  };
  for (const auto& c : untrimmed) {
    SCOPED_TRACE(c.key);
    const auto toggled = FavoriteModelKeys::toggled({"K1", "K2"}, c.key);
    EXPECT_EQ(toggled, c.keys);
    // Storing the result and reading it back must change nothing, or the favourites would differ
    // after a restart.
    EXPECT_EQ(FavoriteModelKeys::decode(FavoriteModelKeys::encode(toggled)), toggled);
  }
  // The list is capped at 24 keys. It starts full with K0 to K23, so adding one at the front
  // pushes out K23 and leaves K22 last.
  std::vector<std::string> full;
  for (int index = 0; index < 24; ++index) full.push_back("K" + std::to_string(index));
  const auto toggled = FavoriteModelKeys::toggled(full, "new");
  ASSERT_EQ(toggled.size(), 24U);
  EXPECT_EQ(toggled.front(), "new");
  EXPECT_EQ(toggled.back(), "K22");
}

// The route is openai whatever the vendor, so the selections in these tests name openai even for
// models of vendor beta.
AvailableModel pickerModel(std::string id, std::string vendor,
                           std::vector<agent::ReasoningLevel> reasoning = {}) {
  AvailableModel model;
  model.modelId = id;
  model.label = id;
  model.vendor = vendor;
  model.provider = vendor;
  model.reasoning = std::move(reasoning);
  model.routes = {{"openai", kKey, "OpenAI API Key"}};
  model.route = "openai";
  return model;
}

std::vector<std::string> sectionIds(const std::vector<ModelPickerSection>& sections) {
  std::vector<std::string> ids;
  for (const auto& section : sections) ids.push_back(section.id);
  return ids;
}

TEST(ModelPickerPresentation, SectionsPlaceCurrentFavouritesAndVendors) {
  const std::vector<AvailableModel> models{pickerModel("a1", "beta"), pickerModel("a2", "Alpha"),
                                           pickerModel("a3", "beta")};
  // A query of blanks counts as no search. The current model a3 moves into its own section, which
  // leaves only a1 under beta.
  const auto plain = ModelPickerPresentation::sections(models, "  ", {}, ModelSelection{"a3", "openai"});
  EXPECT_EQ(sectionIds(plain), (std::vector<std::string>{"current", "vendor:Alpha", "vendor:beta"}));
  EXPECT_EQ(plain.front().title, "Current");
  EXPECT_EQ(plain.back().models.size(), 1U);

  // Once a3 is a favourite, the current section goes away and a3 is listed under beta as well,
  // hence two models there. The key "gone" matches no model and is skipped.
  const auto favourite =
      ModelPickerPresentation::sections(models, "", {"a3", "gone"}, ModelSelection{"a3", "openai"});
  EXPECT_EQ(sectionIds(favourite),
            (std::vector<std::string>{"favorites", "vendor:Alpha", "vendor:beta"}));
  EXPECT_EQ(favourite.back().models.size(), 2U);

  // While searching, matches appear only under their vendor: a1 is the current model here, yet it
  // gets no current section.
  const auto searched = ModelPickerPresentation::sections(models, "a1", {"a3"}, ModelSelection{"a1", "openai"});
  EXPECT_EQ(sectionIds(searched), (std::vector<std::string>{"vendor:beta"}));
  EXPECT_TRUE(ModelPickerPresentation::sections(models, "nothing", {"a3"}, std::nullopt).empty());
}

// Every word of the query has to match something, and case and word order don't matter. In "gpt
// low" the first word matches but the second doesn't, so the model is left out.
TEST(ModelPickerPresentation, QueryTokensMatchAnywhereWithoutCase) {
  const auto model = pickerModel("gpt-x", "openai", {agent::ReasoningLevel::high});
  EXPECT_TRUE(ModelPickerPresentation::matches(model, ""));
  EXPECT_TRUE(ModelPickerPresentation::matches(model, "HIGH"));
  EXPECT_TRUE(ModelPickerPresentation::matches(model, "OPENAI gpt"));
  EXPECT_FALSE(ModelPickerPresentation::matches(model, "gpt low"));
  // The same model without reasoning levels no longer matches, which shows that "HIGH" above was
  // found through the level.
  EXPECT_FALSE(ModelPickerPresentation::matches(pickerModel("gpt-x", "openai"), "high"));
}

}  // namespace
}  // namespace brivel::runtime
