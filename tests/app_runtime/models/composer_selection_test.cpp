/*
 * Pins down what the message composer starts with: model and route, reasoning effort and sandbox
 * mode. Small hand-built model lists go into `ComposerSelection::welcome`, which starts from the
 * user's default, and `ComposerSelection::session`, which starts from stored values. Both fall
 * back on the effort rules tested first, where a model's listed levels decide what is offered and
 * what is preselected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/models/reasoning_level_choices.hpp"
#include "app_runtime/models/sandbox_mode.hpp"

namespace brivel::runtime {
namespace {

using agent::ReasoningLevel;
using Levels = std::vector<ReasoningLevel>;

// The first route becomes the model's primary one; with no routes it is `brivel`. Each route
// string fills both text fields of its entry.
AvailableModel composerModel(std::string id, Levels reasoning, std::vector<std::string> routes) {
  AvailableModel model;
  model.modelId = std::move(id);
  model.reasoning = std::move(reasoning);
  for (const auto& route : routes) model.routes.push_back({route, ModelRouteKind::apiKey, route});
  model.route = model.routes.empty() ? "brivel" : model.routes.front().route;
  return model;
}

TEST(ReasoningLevelChoices, SupportedCasesAlwaysOfferOffAndMedium) {
  // A model that lists any level also gets off and medium, without duplicates and in rising order:
  // {max, low} becomes {off, low, medium, max}. An empty list offers off alone.
  const struct {
    Levels listed;
    Levels offered;
  } cases[] = {
      {{}, {ReasoningLevel::off}},
      {{ReasoningLevel::high}, {ReasoningLevel::off, ReasoningLevel::medium, ReasoningLevel::high}},
      {{ReasoningLevel::max, ReasoningLevel::low},
       {ReasoningLevel::off, ReasoningLevel::low, ReasoningLevel::medium, ReasoningLevel::max}},
      {{ReasoningLevel::off}, {ReasoningLevel::off, ReasoningLevel::medium}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed.size());
    const auto model = composerModel("m", c.listed, {"openai"});
    EXPECT_EQ(supportedCases(&model), c.offered);
    // Medium is the default even when the model doesn't list it, as with {high}.
    EXPECT_EQ(defaultEffort(&model), c.listed.empty() ? ReasoningLevel::off : ReasoningLevel::medium);
  }
  // No model behaves like a model without levels.
  EXPECT_EQ(supportedCases(nullptr), Levels{ReasoningLevel::off});
  EXPECT_EQ(defaultEffort(nullptr), ReasoningLevel::off);
  EXPECT_EQ(label(ReasoningLevel::high), "High");
}

TEST(SandboxMode, RawValuesLabelsAndOfferedModes) {
  EXPECT_EQ(sandboxModeFromString("full-access"), SandboxMode::fullAccess);
  // The match is exact, so neither the label's capital letter nor a leading space is accepted.
  EXPECT_EQ(sandboxModeFromString("Sandbox"), std::nullopt);
  EXPECT_EQ(sandboxModeFromString(" sandbox"), std::nullopt);
  EXPECT_EQ(label(SandboxMode::sandbox), "Sandbox");
  EXPECT_EQ(subtitle(SandboxMode::sandbox), "Writes limited to working dir, no network");
  EXPECT_EQ(offeredSandboxModes(true),
            (std::vector<SandboxMode>{SandboxMode::fullAccess, SandboxMode::sandbox}));
  EXPECT_EQ(offeredSandboxModes(false), std::vector<SandboxMode>{SandboxMode::fullAccess});
}

TEST(ComposerSelection, WelcomeTakesTheDefaultsModelOnItsPrimaryRoute) {
  const std::vector<AvailableModel> models{
      composerModel("first", {}, {"openai"}),
      composerModel("m", {ReasoningLevel::high}, {"anthropic", "openrouter"})};
  // The default names `openrouter`, but a new conversation takes the model's primary route,
  // `anthropic`. Its effort is medium because the model lists a level.
  const auto onSecondRoute = ComposerSelection::welcome(ModelSelection{"m", "openrouter"}, models);
  EXPECT_EQ(onSecondRoute.model, (ModelSelection{"m", "anthropic"}));
  EXPECT_EQ(onSecondRoute.reasoning, ReasoningLevel::medium);
  EXPECT_EQ(onSecondRoute.sandboxMode, SandboxMode::fullAccess);

  // A default that isn't in the list gives way to the first model, which has no levels and so
  // starts with effort off.
  const auto unknown = ComposerSelection::welcome(ModelSelection{"gone", "openai"}, models);
  EXPECT_EQ(unknown.model, (ModelSelection{"first", "openai"}));
  EXPECT_EQ(unknown.reasoning, ReasoningLevel::off);

  // With an empty list there is no model at all, even though a default was given.
  EXPECT_EQ(ComposerSelection::welcome(ModelSelection{"m", "anthropic"}, {}),
            (ComposerSelection{std::nullopt, ReasoningLevel::off, SandboxMode::fullAccess}));
}

TEST(ComposerSelection, SessionKeepsWhatItStored) {
  const std::vector<AvailableModel> models{
      composerModel("m", {ReasoningLevel::high}, {"anthropic"})};
  // Unlike the welcome case, a stored model that has left the list is kept. With no stored effort
  // and no entry to derive one from, effort is off; a stored effort is kept even so.
  const auto gone = ComposerSelection::session("gone", "openai", std::nullopt, std::nullopt,
                                               models, std::nullopt);
  EXPECT_EQ(gone.model, (ModelSelection{"gone", "openai"}));
  EXPECT_EQ(gone.reasoning, ReasoningLevel::off);
  EXPECT_EQ(ComposerSelection::session("gone", "openai", ReasoningLevel::high, std::nullopt, models,
                                       std::nullopt)
                .reasoning,
            ReasoningLevel::high);
  // `brivel` is not among the routes of `m`, yet the effort comes out as medium: the model is
  // looked up by its id alone.
  EXPECT_EQ(ComposerSelection::session("m", "brivel", std::nullopt, std::nullopt, models,
                                       std::nullopt)
                .reasoning,
            ReasoningLevel::medium);

  // Without a stored route the stored model id is not used, and the default passed last replaces
  // it. That default is taken unchecked although the list lacks it, so its effort is off. The
  // stored sandbox mode still applies.
  const auto noRoute = ComposerSelection::session("m", std::nullopt, std::nullopt,
                                                  SandboxMode::sandbox, models,
                                                  ModelSelection{"absent", "openai"});
  EXPECT_EQ(noRoute.model, (ModelSelection{"absent", "openai"}));
  EXPECT_EQ(noRoute.reasoning, ReasoningLevel::off);
  EXPECT_EQ(noRoute.sandboxMode, SandboxMode::sandbox);
}

TEST(ComposerSelection, EqualityComparesTheModelFirst) {
  const ComposerSelection without{std::nullopt, ReasoningLevel::off, SandboxMode::fullAccess};
  const ComposerSelection with{ModelSelection{"m", "openai"}, ReasoningLevel::off,
                               SandboxMode::fullAccess};
  // Effort and sandbox mode are equal here, so the missing model alone must make the difference.
  EXPECT_NE(without, with);
  EXPECT_EQ(without, (ComposerSelection{std::nullopt, ReasoningLevel::off, SandboxMode::fullAccess}));
}

}  // namespace
}  // namespace brivel::runtime
