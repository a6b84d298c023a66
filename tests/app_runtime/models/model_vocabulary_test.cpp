/*
 * Pins down the small value types that describe a model's price and the routes it can be reached
 * by. Per-token prices held as text become a label per million tokens. Route options give a tag
 * and an icon, and an available model uses its list of them to match a selection and to pick its
 * active route. The tabs filter models by the kinds in that same list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_pricing.hpp"
#include "app_runtime/models/model_route_kind.hpp"
#include "app_runtime/models/model_route_tab.hpp"
#include "app_runtime/models/route_option.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

TEST(ModelPricing, DisplayLabelPerMillionTokens) {
  // Prices are per token, so the label scales by a million: 0.0000025 becomes 2.5 and shows as
  // $2.50, while 0.000003 shows as a bare $3. The bare form is not used at 1000, which shows as
  // $1000.00. A missing, empty, non-numeric or space-led price gives no label at all, even when
  // the other price is good.
  const struct {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> label;
  } cases[] = {
      {"0.000003", "0.000015", "$3 / $15 per 1M tokens"},
      {"0.0000025", "0.000015", "$2.50 / $15 per 1M tokens"},
      {"0.001", "0.000015", "$1000.00 / $15 per 1M tokens"},
      {"0.0012345", "0.000015", "$1234.50 / $15 per 1M tokens"},
      {"0.000003", std::nullopt, std::nullopt},
      {"0.000003", "free", std::nullopt},
      {" 0.000001", "0.000015", std::nullopt},
      {"", "0.000015", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.value_or("none") + " " + c.output.value_or("none"));
    EXPECT_EQ((ModelPricing{c.input, c.output, std::nullopt, std::nullopt}.displayLabel()),
              c.label);
  }
  // The last two prices do not make a label without the first two.
  EXPECT_EQ((ModelPricing{std::nullopt, std::nullopt, "1", "1"}.displayLabel()), std::nullopt);
}

TEST(ModelPricing, JsonKeepsPricesAsTextAndLeavesAbsentOnesOut) {
  // A JSON number is refused, not converted, so a price keeps the exact text it was written with.
  // An explicit null, in contrast, reads as absent.
  EXPECT_THROW(static_cast<void>(platform::decode<ModelPricing>(
                   platform::parseJson(R"({"input":0.000003})"))),
               platform::JsonDecodingError);
  EXPECT_EQ(platform::decode<ModelPricing>(platform::parseJson(R"({"input":null})")),
            ModelPricing{});
  EXPECT_EQ(platform::dumpJson(platform::encode(ModelPricing{std::nullopt, "1", std::nullopt,
                                                             std::nullopt})),
            R"({"output":"1"})");
}

TEST(RouteOption, ShortTagAndIconByKindAndExactOpenRouterId) {
  // The id is compared exactly: "openrouter" gets its own tag and icon, while "OpenRouter" falls
  // to the general look of the apiKey kind.
  const struct {
    RouteOption option;
    std::string tag;
    std::string icon;
  } cases[] = {
      {{"brivel", ModelRouteKind::brivel, "Brivel"}, "Brivel", "cloud.fill"},
      {{"openrouter", ModelRouteKind::apiKey, ""}, "OpenRouter", "arrow.triangle.swap"},
      {{"OpenRouter", ModelRouteKind::apiKey, ""}, "Direct", "bolt.fill"},
      {{"anthropic", ModelRouteKind::apiKey, ""}, "Direct", "bolt.fill"},
      {{"openai-codex", ModelRouteKind::cli, ""}, "CLI", "terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.route);
    EXPECT_EQ(c.option.shortTag(), c.tag);
    EXPECT_EQ(c.option.iconName(), c.icon);
  }
}

// The model's own route fields are fixed to anthropic whatever list is passed, so tests can tell
// an answer taken from the list from one taken from these fields.
AvailableModel modelWithRoutes(std::vector<RouteOption> routes) {
  AvailableModel model;
  model.modelId = "m";
  model.route = "anthropic";
  model.routeKind = ModelRouteKind::apiKey;
  model.routeLabel = "Anthropic API Key";
  model.routes = std::move(routes);
  return model;
}

TEST(AvailableModel, MatchesOnlyThroughItsRoutesList) {
  const auto model = modelWithRoutes({{"openai-codex", ModelRouteKind::cli, "Codex CLI"},
                                      {"openrouter", ModelRouteKind::apiKey, "OpenRouter API Key"}});
  EXPECT_FALSE(model.matches(std::nullopt));
  EXPECT_TRUE(model.matches(ModelSelection{"m", "openrouter"}));
  // The model's own route is anthropic, but its list lacks it, so the selection does not match.
  EXPECT_FALSE(model.matches(ModelSelection{"m", "anthropic"}));
  EXPECT_FALSE(model.matches(ModelSelection{"other", "openrouter"}));
  // The list's first option is active here, not the model's own route.
  EXPECT_EQ(model.activeRoute().route, "openai-codex");

  const auto bare = modelWithRoutes({});
  // An empty list matches nothing, yet the active route is still defined: it is built from the
  // model's own fields.
  EXPECT_FALSE(bare.matches(ModelSelection{"m", "anthropic"}));
  EXPECT_EQ(bare.activeRoute(), (RouteOption{"anthropic", ModelRouteKind::apiKey, "Anthropic API Key"}));
  EXPECT_EQ(bare.activeRoute().shortTag(), "Direct");
}

TEST(ModelRouteTab, ListsAModelUnderEveryKindOfItsRoutes) {
  const auto model = modelWithRoutes({{"openai-codex", ModelRouteKind::cli, "Codex CLI"},
                                      {"anthropic", ModelRouteKind::apiKey, "Anthropic API Key"}});
  // The all tab takes even a model with an empty route list; the other tabs need an option of
  // their kind.
  EXPECT_TRUE(includes(ModelRouteTab::all, modelWithRoutes({})));
  EXPECT_TRUE(includes(ModelRouteTab::apiKey, model));
  EXPECT_TRUE(includes(ModelRouteTab::cli, model));
  EXPECT_FALSE(includes(ModelRouteTab::brivel, model));
  std::vector<std::string_view> titles;
  for (const auto tab : kAllModelRouteTabs) titles.push_back(title(tab));
  // A vector, not a set, so the order of the tabs is checked too.
  EXPECT_EQ(titles, (std::vector<std::string_view>{"All", "CLI", "API Keys", "Brivel"}));
}

TEST(ModelRouteKind, RawValuesMatchExactly) {
  EXPECT_EQ(modelRouteKindFromString("apiKey"), ModelRouteKind::apiKey);
  EXPECT_EQ(modelRouteKindFromString("APIKey"), std::nullopt);
  EXPECT_EQ(modelRouteTabFromString("All"), std::nullopt);
  EXPECT_THROW(static_cast<void>(platform::decode<ModelRouteKind>(platform::parseJson("\"cloud\""))),
               platform::JsonDecodingError);
}

}  // namespace
}  // namespace brivel::runtime
