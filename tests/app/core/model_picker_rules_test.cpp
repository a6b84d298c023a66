/*
 * Tests the rules a model picker goes by: which models a tab lists, what an empty list says, which
 * route a row's badge shows, which route a click hands on, and how the line of details is joined.
 * The rules are called directly with values and keep nothing between calls, so most tests are
 * tables of inputs and expected results. The models come from one helper whose own route differs
 * from the routes in its list, which lets a result show which of the two a rule has read.
 */
#include "app/core/model_picker_rules.hpp"

#include <gtest/gtest.h>

#include "app/core/route_option_fixtures.hpp"

namespace brivel::app {
namespace {

using runtime::ModelRouteKind;
using runtime::ModelRouteTab;
using runtime::RouteOption;

using testing::kBrivel;
using testing::kCodex;
using testing::kOpenAiKey;
using testing::kOpenRouter;

// The model's own route is of kind apiKey whatever routes are passed in, so a rule that reads the
// wrong one gives a different answer. With an empty list, the own route is all there is to fall
// back on.
runtime::AvailableModel model(std::string id, std::vector<RouteOption> routes) {
  runtime::AvailableModel available;
  available.modelId = id;
  available.label = "Label " + id;
  available.vendor = "OpenAI";
  available.route = "own-route";
  available.routeKind = ModelRouteKind::apiKey;
  available.routeLabel = "Own Route";
  available.routes = std::move(routes);
  return available;
}

// Keeps the order of the models, so comparing the ids also checks that filtering does not reorder
// them.
std::vector<std::string> ids(const std::vector<runtime::AvailableModel>& models) {
  std::vector<std::string> result;
  for (const auto& available : models) result.push_back(available.modelId);
  return result;
}

TEST(ModelPickerRules, TabsListModelsByTheirRoutesNotTheirPrimaryKind) {
  // "bare" has no routes at all, only its own primary route of kind apiKey.
  const std::vector models{model("hosted", {kBrivel}), model("both", {kCodex, kOpenAiKey}), model("bare", {}),
                           model("router", {kOpenRouter, kBrivel})};
  // A model is listed under each tab that one of its routes matches: "both" is under cli and
  // apiKey. "bare" is under all alone, although its own kind is apiKey.
  const struct {
    ModelRouteTab tab;
    std::vector<std::string> expected;
  } cases[] = {
      {ModelRouteTab::all, {"hosted", "both", "bare", "router"}},
      {ModelRouteTab::cli, {"both"}},
      {ModelRouteTab::apiKey, {"both", "router"}},
      {ModelRouteTab::brivel, {"hosted", "router"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(runtime::toString(entry.tab)));
    EXPECT_EQ(ids(ModelPickerRules::filteredModels(models, entry.tab)), entry.expected);
  }
}

TEST(ModelPickerRules, EmptyStateNamesTheTabOnlyWhenItListsNothing) {
  // The tab chooses the wording only when it has no models, and the brivel tab is then called
  // "proxy". When it has some, all and cli give the same text.
  const struct {
    ModelRouteTab tab;
    bool tabHasModels;
    const char* expected;
  } cases[] = {
      {ModelRouteTab::all, false, "No models available"},
      {ModelRouteTab::cli, false, "No CLI models available"},
      {ModelRouteTab::apiKey, false, "No API key models available"},
      {ModelRouteTab::brivel, false, "No proxy models available"},
      {ModelRouteTab::all, true, "No matching models"},
      {ModelRouteTab::cli, true, "No matching models"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(runtime::toString(entry.tab)) + (entry.tabHasModels ? " with models" : " empty"));
    EXPECT_EQ(ModelPickerRules::emptyStateText(entry.tab, entry.tabHasModels), entry.expected);
  }
}

TEST(ModelPickerRules, TheBadgeShowsTheChoiceThenTheTabThenTheFirstRoute) {
  const auto both = model("both", {kCodex, kOpenAiKey});
  // The order is: the chosen route, if the choice names this model and a route it has; then the
  // first route of the tab's kind; then the first route in the list; then the model's own. For
  // {"both", "gone"} on the apiKey tab, "gone" is not among the routes, so the tab decides and
  // "openai" is shown.
  const struct {
    const char* name;
    runtime::AvailableModel model;
    std::optional<runtime::ModelSelection> selected;
    std::optional<ModelRouteKind> filterKind;
    std::string expectedRoute;
  } cases[] = {
      {"the choice beats the tab", both, runtime::ModelSelection{"both", "openai"}, ModelRouteKind::cli, "openai"},
      {"another model's choice plays no part", both, runtime::ModelSelection{"other", "openai"}, ModelRouteKind::cli,
       "openai-codex"},
      {"a route the model lacks falls to the tab", both, runtime::ModelSelection{"both", "gone"}, ModelRouteKind::apiKey,
       "openai"},
      {"no tab and no choice: the first route", both, std::nullopt, std::nullopt, "openai-codex"},
      {"a tab kind the model lacks: the first route", both, std::nullopt, ModelRouteKind::brivel, "openai-codex"},
      {"no routes: the model's own route", model("bare", {}), std::nullopt, ModelRouteKind::cli, "own-route"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const auto shown = ModelPickerRules::rowRoute(entry.model, entry.selected, entry.filterKind);
    EXPECT_EQ(shown.route, entry.expectedRoute);
    // The tooltip is given the route the badge shows, so the two cannot name different ones.
    EXPECT_EQ(ModelPickerRules::rowTooltip(entry.model, shown),
              entry.model.label + "\n" + entry.model.modelId + "\n" + shown.label);
  }
}

TEST(ModelPickerRules, AClickHandsOnTheTabsFirstRouteAndNoneOnAll) {
  // Two of these routes are of kind apiKey, and the one earlier in the list, kOpenRouter, is
  // handed on. No route comes back either when no tab kind is given or when the model has none of
  // that kind.
  const auto multi = model("multi", {kOpenRouter, kCodex, kOpenAiKey});
  EXPECT_EQ(ModelPickerRules::routeToSelect(multi, std::nullopt), std::nullopt);
  EXPECT_EQ(ModelPickerRules::routeToSelect(multi, ModelRouteKind::apiKey), kOpenRouter);
  EXPECT_EQ(ModelPickerRules::routeToSelect(multi, ModelRouteKind::cli), kCodex);
  EXPECT_EQ(ModelPickerRules::routeToSelect(multi, ModelRouteKind::brivel), std::nullopt);
}

TEST(ModelPickerRules, MetaLineJoinsVendorCapabilitiesAndPrice) {
  // The models differ only in the four parts the line is made from; the route they share never
  // shows in it.
  const auto with = [](std::string vendor, std::vector<std::string> input, std::vector<agent::ReasoningLevel> reasoning,
                       std::optional<runtime::ModelPricing> pricing) {
    auto available = model("m", {kBrivel});
    available.vendor = std::move(vendor);
    available.input = std::move(input);
    available.reasoning = std::move(reasoning);
    available.pricing = std::move(pricing);
    return available;
  };
  // The second value is the output price. The line takes a price only when both are there, so
  // halfPriced adds neither a part nor a separator.
  const runtime::ModelPricing priced{"0.000003", "0.000015", std::nullopt, std::nullopt};
  const runtime::ModelPricing halfPriced{"0.000003", std::nullopt, std::nullopt, std::nullopt};
  // The parts keep one order: vendor, Vision, Reasoning, price. The vendor is joined even when
  // empty, so that line starts with the separator, while the other parts vanish together with
  // theirs.
  const struct {
    const char* name;
    runtime::AvailableModel model;
    std::string expected;
  } cases[] = {
      {"vendor only", with("Acme", {"text"}, {}, std::nullopt), "Acme"},
      {"vision", with("Acme", {"text", "image"}, {}, std::nullopt), "Acme \u00b7 Vision"},
      {"image must match whole and exact", with("Acme", {"Image", "images"}, {}, std::nullopt), "Acme"},
      {"reasoning", with("Acme", {}, {agent::ReasoningLevel::high}, std::nullopt), "Acme \u00b7 Reasoning"},
      {"a price lacking its output adds nothing", with("Acme", {}, {}, halfPriced), "Acme"},
      {"everything", with("Acme", {"image"}, {agent::ReasoningLevel::low}, priced),
       "Acme \u00b7 Vision \u00b7 Reasoning \u00b7 " + *priced.displayLabel()},
      {"an empty vendor still leads", with("", {"image"}, {}, std::nullopt), " \u00b7 Vision"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(ModelPickerRules::metaText(entry.model), entry.expected);
  }
}

}  // namespace
}  // namespace brivel::app
