#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/composer/composer_test_support.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/model_picker_row.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/composer/selector_popover.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/screenshot_support.hpp"

namespace brivel::app {
namespace {

using testing::ComposerHarness;
using runtime::ModelRouteKind;
using runtime::RouteOption;

const RouteOption kBrivel{"brivel", ModelRouteKind::brivel, "Brivel"};
const RouteOption kCodex{"openai-codex", ModelRouteKind::cli, "Codex CLI"};
const RouteOption kClaudeCli{"claude-code", ModelRouteKind::cli, "Claude Code"};
const RouteOption kOpenAiKey{"openai", ModelRouteKind::apiKey, "OpenAI API Key"};
const RouteOption kOpenRouter{"openrouter", ModelRouteKind::apiKey, "OpenRouter"};

runtime::AvailableModel pickerModel(std::string id, std::string label, std::string vendor, std::vector<RouteOption> routes,
                                    std::vector<agent::ReasoningLevel> reasoning = {}) {
  runtime::AvailableModel model;
  model.modelId = std::move(id);
  model.label = std::move(label);
  model.vendor = std::move(vendor);
  model.route = routes.front().route;
  model.routeKind = routes.front().kind;
  model.routeLabel = routes.front().label;
  model.routes = std::move(routes);
  model.reasoning = std::move(reasoning);
  model.input = {"text", "image"};
  model.pricing = runtime::ModelPricing{"0.0000025", "0.00001", std::nullopt, std::nullopt};
  return model;
}

std::vector<runtime::AvailableModel> catalogue() {
  return {pickerModel("gpt-5", "GPT-5", "OpenAI", {kBrivel, kCodex, kOpenAiKey}, {agent::ReasoningLevel::high}),
          pickerModel("gpt-5-mini", "GPT-5 Mini", "OpenAI", {kBrivel, kOpenRouter}),
          pickerModel("claude-sonnet", "Claude Sonnet", "Anthropic", {kClaudeCli, kBrivel}, {agent::ReasoningLevel::low}),
          pickerModel("gemini-pro", "Gemini Pro", "Google", {kBrivel, kOpenRouter})};
}

struct PickerHarness : ComposerHarness {
  PickerHarness() : ComposerHarness(catalogue()) {
    state->setSelectedModel(runtime::ModelSelection{"gpt-5", "brivel"});
  }

  ModelPickerPopover* open() {
    QTest::mouseClick(omniBox->modelPill(), Qt::LeftButton);
    // Let the popup settle its focus as it would on screen.
    QCoreApplication::processEvents();
    return omniBox->modelPicker();
  }
};

std::vector<std::string> rowIds(const ModelPickerPopover& picker) {
  std::vector<std::string> ids;
  for (const auto* row : picker.rows()) ids.push_back(row->model().modelId);
  return ids;
}

std::vector<QString> titles(const ModelPickerPopover& picker) { return picker.sectionTitles(); }

TEST(ModelPicker, ThePillOpensItAndTypingFiltersAndArrowsAndReturnPick) {
  PickerHarness harness;
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "GPT-5");
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(harness.omniBox->model().openSelector(), OmniBoxModel::SelectorKind::model);
  EXPECT_TRUE(harness.omniBox->modelPill()->isActive());
  EXPECT_EQ(picker->routeTab(), runtime::ModelRouteTab::all);
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"Current", "Anthropic", "Google", "OpenAI"}));
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "claude-sonnet", "gemini-pro", "gpt-5-mini"}));
  EXPECT_TRUE(picker->rows()[0]->isSelected());
  EXPECT_EQ(picker->highlightedRow(), 0) << "the current model starts highlighted";
  EXPECT_EQ(picker->rows()[0]->height(), ModelPickerRow::kHeight);
  EXPECT_EQ(picker->rows()[1]->toolTip(),
            plainTextToolTip("Claude Sonnet\nclaude-sonnet\nClaude Code"));

  QTest::keyClicks(picker->searchField(), "gpt");
  EXPECT_TRUE(picker->clearButton()->isVisibleTo(picker));
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"OpenAI"})) << "no Current section while searching";
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));

  QTest::keyClick(picker->searchField(), Qt::Key_Down);
  QTest::keyClick(picker->searchField(), Qt::Key_Down);  // stops at the last row
  EXPECT_EQ(picker->highlightedRow(), 1);
  harness.state->setReasoning(agent::ReasoningLevel::high);
  QTest::keyClick(picker->searchField(), Qt::Key_Return);
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gpt-5-mini", "brivel"}));
  EXPECT_EQ(harness.state->reasoning().value(), agent::ReasoningLevel::off) << "gpt-5-mini offers no level";
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.omniBox->modelPicker(), nullptr);
  EXPECT_EQ(harness.omniBox->model().openSelector(), std::nullopt);
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "GPT-5 Mini");
}

TEST(ModelPicker, RouteTabsFilterKeepTheQueryAndPickOnTheirRoute) {
  PickerHarness harness;
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  const auto& chips = picker->routeChips();
  ASSERT_EQ(chips.size(), 4u);
  QStringList chipTitles;
  for (auto* chip : chips) chipTitles << chip->text();
  EXPECT_EQ(chipTitles, (QStringList{"All", "CLI", "API Keys", "Brivel"}));

  QTest::mouseClick(chips[1], Qt::LeftButton);
  EXPECT_EQ(picker->routeTab(), runtime::ModelRouteTab::cli);
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "claude-sonnet"}));
  EXPECT_EQ(picker->rows()[0]->shownRoute(), kBrivel) << "the chosen route beats the tab";
  EXPECT_EQ(picker->rows()[1]->shownRoute(), kClaudeCli);

  QTest::keyClicks(picker->searchField(), "gpt");
  QTest::keyClick(picker->searchField(), Qt::Key_Down);
  QTest::keyClicks(picker->searchField(), "zzz");
  EXPECT_EQ(picker->searchField()->text(), "gptzzz") << "the switch to the empty state keeps the query";
  EXPECT_TRUE(picker->rows().empty());
  EXPECT_EQ(picker->emptyStateLabel()->text(), "No matching models");
  QTest::mouseClick(chips[2], Qt::LeftButton);
  EXPECT_EQ(picker->searchField()->text(), "gptzzz") << "a tab switch keeps the query";
  QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
  EXPECT_FALSE(picker->clearButton()->isVisibleTo(picker));
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "gemini-pro", "gpt-5-mini"}));

  // The clicked row of a kind tab hands on that kind's first route.
  QTest::mouseClick(picker->rows()[1], Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gemini-pro", "openrouter"}));
}

TEST(ModelPicker, EmptyTabsNameThemselvesAndEscapeCloses) {
  ComposerHarness harness({pickerModel("hosted", "Hosted", "Acme", {kBrivel})});
  QTest::mouseClick(harness.omniBox->modelPill(), Qt::LeftButton);
  auto* picker = harness.omniBox->modelPicker();
  ASSERT_NE(picker, nullptr);
  QTest::mouseClick(picker->routeChips()[1], Qt::LeftButton);
  EXPECT_EQ(picker->emptyStateLabel()->text(), "No CLI models available");
  QTest::keyClicks(picker->searchField(), "hosted");
  EXPECT_EQ(picker->emptyStateLabel()->text(), "No CLI models available") << "whatever the query";
  QTest::keyClick(picker->searchField(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.omniBox->modelPicker(), nullptr);
  EXPECT_EQ(harness.omniBox->model().openSelector(), std::nullopt);
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"m", "brivel"})) << "nothing picked";

  ComposerHarness none(std::vector<runtime::AvailableModel>{});
  QTest::mouseClick(none.omniBox->modelPill(), Qt::LeftButton);
  ASSERT_NE(none.omniBox->modelPicker(), nullptr);
  EXPECT_EQ(none.omniBox->modelPicker()->emptyStateLabel()->text(), "No models available");
}

TEST(ModelPicker, BothProvidersButtonsAskTheOwnerAndLeaveThePickerAsItIs) {
  testing::WithApplication application;
  int asked = 0;
  ModelPickerPopover picker({{}, std::nullopt, {}, {}, {}, [&asked] { ++asked; }}, nullptr);
  QTest::mouseClick(picker.routeChips()[3], Qt::LeftButton);
  QTest::keyClicks(picker.searchField(), "x");
  QAbstractButton* add = nullptr;
  QAbstractButton* manage = nullptr;
  for (auto* button : picker.findChildren<QAbstractButton*>()) {
    if (button->toolTip() == "Add or manage providers") add = button;
    if (button->text().endsWith("Manage Providers")) manage = button;
  }
  ASSERT_NE(add, nullptr);
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(picker.emptyStateLabel()->text(), "No proxy models available");
  QTest::mouseClick(add, Qt::LeftButton);
  QTest::mouseClick(manage, Qt::LeftButton);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(picker.routeTab(), runtime::ModelRouteTab::brivel);
  EXPECT_EQ(picker.searchField()->text(), "x");

  ModelPickerPopover without({}, nullptr);
  for (auto* button : without.findChildren<QAbstractButton*>()) EXPECT_FALSE(button->text().endsWith("Manage Providers"));
}

TEST(ModelPicker, AStarredChoiceMovesFromCurrentToFavorites) {
  PickerHarness harness;
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  auto* star = picker->rows()[0]->starButton();
  EXPECT_EQ(star->toolTip(), "Add to favorites");
  QTest::mouseClick(star, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.omniBox->model().favoriteModelKeys(), (std::vector<std::string>{"gpt-5"}));
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"Favorites", "Anthropic", "Google", "OpenAI"}));
  EXPECT_EQ(picker->rows()[0]->starButton()->toolTip(), "Remove from favorites");
  EXPECT_EQ(harness.omniBox->modelPicker(), picker) << "starring keeps the picker open";
}

TEST(ModelPicker, TheWalletPillSwitchesTheRouteOfTheChosenModel) {
  PickerHarness harness;
  auto* pill = harness.omniBox->routePill();
  ASSERT_TRUE(pill->isVisibleTo(&harness.window));
  EXPECT_EQ(pill->text(), "Brivel");
  EXPECT_TRUE(pill->isEnabled());
  EXPECT_EQ(pill->toolTip(), "Switch wallet");

  QTest::mouseClick(pill, Qt::LeftButton);
  auto* popover = harness.omniBox->openPopover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(pill->isActive() && harness.omniBox->modelPill()->isActive())
      << "both pills tint while the route popover is open";
  const auto rows = popover->rows();
  ASSERT_EQ(rows.size(), 3U) << "one row per route of the chosen model";
  EXPECT_EQ(rows[2]->text(), "OpenAI API Key");
  harness.state->setReasoning(agent::ReasoningLevel::high);
  QTest::mouseClick(rows[2], Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gpt-5", "openai"}));
  EXPECT_EQ(harness.state->reasoning().value(), agent::ReasoningLevel::high)
      << "a new route of the same model keeps the level";
  EXPECT_EQ(harness.omniBox->openPopover(), nullptr);
  EXPECT_EQ(pill->text(), "Direct");
  EXPECT_FALSE(pill->isActive());

  // A pick of the route pill while the model picker is open swaps one popover for the other.
  harness.open();
  ASSERT_NE(harness.omniBox->modelPicker(), nullptr);
  QTest::mouseClick(pill, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.omniBox->modelPicker(), nullptr);
  EXPECT_NE(harness.omniBox->openPopover(), nullptr);
}

TEST(ModelPicker, TheWalletPillFallsBackToTheFirstModelAndIsOffWithOneRoute) {
  ComposerHarness harness({pickerModel("solo", "Solo", "Acme", {kBrivel}),
                           pickerModel("gpt-5", "GPT-5", "OpenAI", {kBrivel, kOpenAiKey})});
  harness.state->setSelectedModel(runtime::ModelSelection{"unknown", "brivel"});
  QCoreApplication::processEvents();
  auto* pill = harness.omniBox->routePill();
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "Solo");
  EXPECT_EQ(pill->text(), "Brivel");
  EXPECT_FALSE(pill->isEnabled());
  EXPECT_EQ(pill->toolTip(), "Only one wallet available");

  ComposerHarness empty(std::vector<runtime::AvailableModel>{});
  EXPECT_FALSE(empty.omniBox->routePill()->isVisibleTo(&empty.window));
}

TEST(Screenshots, ModelPicker) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::screenshotThemes()) {
    QApplication::setPalette(theme.palette);
    PickerHarness harness;
    auto* picker = harness.open();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->rows()[1]->starButton(), Qt::LeftButton);
    testing::saveScreenshot(*picker, folder, QString("model-picker-all-%1").arg(theme.name));
    QTest::keyClicks(picker->searchField(), "gpt");
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    testing::saveScreenshot(*picker, folder, QString("model-picker-search-%1").arg(theme.name));
    QTest::mouseClick(picker->routeChips()[2], Qt::LeftButton);
    testing::saveScreenshot(*picker, folder, QString("model-picker-api-keys-%1").arg(theme.name));
    QTest::keyClicks(picker->searchField(), "zzz");
    EXPECT_EQ(picker->searchField()->text(), "gptzzz");
    testing::saveScreenshot(*picker, folder, QString("model-picker-empty-%1").arg(theme.name));
    picker->hide();
    QCoreApplication::processEvents();
    QTest::mouseClick(harness.omniBox->routePill(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_NE(harness.omniBox->openPopover(), nullptr);
    testing::saveScreenshot(harness.window, folder,
                            QString("composer-route-pill-%1").arg(theme.name));
    testing::saveScreenshot(*harness.omniBox->openPopover(), folder,
                            QString("wallet-popover-%1").arg(theme.name));
  }
}

}  // namespace
}  // namespace brivel::app
