/*
 * Exercises the model picker popover through simulated clicks and keys: its sections, search,
 * route tabs, favorites, scrolling and empty states, along with the route pill beside it.
 * `PickerHarness` opens the picker from the model pill over a small fixed catalogue, and the
 * helpers read the rows back or click inside the list. A pick travels from the list to the shared
 * composer state, and from there to the pill texts, so the tests check both ends. The last two
 * tests write screenshots and are skipped unless a folder is configured.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include "app/composer/composer_test_support.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/model_picker_results.hpp"
#include "app/composer/model_picker_row.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/composer/selector_popover.hpp"
#include "app/core/route_option_fixtures.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/symbol_icon.hpp"

namespace brivel::app {
namespace {

using testing::ComposerHarness;
using runtime::ModelRouteKind;
using runtime::RouteOption;

using testing::kBrivel;
using testing::kClaudeCli;
using testing::kCodex;
using testing::kOpenAiKey;
using testing::kOpenRouter;

// Builds an entry whose own route is the first of `routes`. The list must not be empty, since
// `front()` is undefined on an empty vector.
runtime::AvailableModel pickerModel(std::string id, std::string label, std::string vendor, std::vector<RouteOption> routes,
                                    std::vector<agent::ReasoningLevel> reasoning = {}) {
  runtime::AvailableModel model;
  model.modelId = std::move(id);
  model.label = std::move(label);
  model.vendor = std::move(vendor);
  // These three copies have to come before `routes` is moved into the model, which leaves the
  // parameter without dependable contents.
  model.route = routes.front().route;
  model.routeKind = routes.front().kind;
  model.routeLabel = routes.front().label;
  model.routes = std::move(routes);
  model.reasoning = std::move(reasoning);
  model.input = {"text", "image"};
  model.pricing = runtime::ModelPricing{"0.0000025", "0.00001", std::nullopt, std::nullopt};
  return model;
}

// The routes decide which tab lists which model: `gpt-5` and `claude-sonnet` have a command-line
// route, while `gpt-5`, `gpt-5-mini` and `gemini-pro` have one that the API Keys tab shows. The
// vendors are deliberately not in alphabetical order here, so the sorted sections in the tests
// differ from the input order.
std::vector<runtime::AvailableModel> catalogue() {
  return {pickerModel("gpt-5", "GPT-5", "OpenAI", {kBrivel, kCodex, kOpenAiKey}, {agent::ReasoningLevel::high}),
          pickerModel("gpt-5-mini", "GPT-5 Mini", "OpenAI", {kBrivel, kOpenRouter}),
          pickerModel("claude-sonnet", "Claude Sonnet", "Anthropic", {kClaudeCli, kBrivel}, {agent::ReasoningLevel::low}),
          pickerModel("gemini-pro", "Gemini Pro", "Google", {kBrivel, kOpenRouter})};
}

struct PickerHarness : ComposerHarness {
  PickerHarness() : ComposerHarness(catalogue()) {
    // The base harness starts on "m", which this catalogue does not list; without this line there
    // would be no Current row.
    state->setSelectedModel(runtime::ModelSelection{"gpt-5", "brivel"});
  }

  // Opens the picker as a user would and returns it. The pointer is good while that picker stays
  // open; after a pick or Escape the tests ask `omniBox` again, which then answers null.
  ModelPickerPopover* open() {
    QTest::mouseClick(omniBox->modelPill(), Qt::LeftButton);
    // Let the popup settle its focus as it would on screen.
    QCoreApplication::processEvents();
    return omniBox->modelPicker();
  }
};

// Lists the model ids from top to bottom. Section headers do not count as rows, so a row number
// here is the one `rowRect` and `starRect` take.
std::vector<std::string> rowIds(const ModelPickerPopover& picker) {
  std::vector<std::string> ids;
  for (int row = 0; row < picker.results()->rowCount(); ++row)
    ids.push_back(picker.results()->row(row).model.modelId);
  return ids;
}

std::vector<QString> titles(const ModelPickerPopover& picker) {
  return picker.results()->sectionTitles();
}

// Takes a position in viewport coordinates, the same ones `rowRect` and `starRect` answer in, so
// it shifts with scrolling.
void clickAt(ModelPickerResults& results, QPoint position) {
  QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, position);
}

// The tooltip the pointer resting at `position` brings up.
QString toolTipAt(ModelPickerResults& results, QPoint position) {
  QToolTip::hideText();
  // Sending the help event straight to the viewport spares the test the hover delay. The event
  // carries the local point, to find what lies under it, and the global one, to place the tip.
  QHelpEvent event(QEvent::ToolTip, position, results.viewport()->mapToGlobal(position));
  QCoreApplication::sendEvent(results.viewport(), &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(ModelPicker, ThePillOpensItAndTypingFiltersAndArrowsAndReturnPick) {
  PickerHarness harness;
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "GPT-5");
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(harness.omniBox->model().openSelector(), OmniBoxModel::SelectorKind::model);
  EXPECT_TRUE(harness.omniBox->modelPill()->isActive());
  EXPECT_EQ(picker->routeTab(), runtime::ModelRouteTab::all);
  // The vendors follow alphabetically after Current, whatever their order in the catalogue.
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"Current", "Anthropic", "Google", "OpenAI"}));
  // `gpt-5` appears once, under Current, and is left out of the OpenAI section, which therefore
  // holds `gpt-5-mini` alone.
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "claude-sonnet", "gemini-pro", "gpt-5-mini"}));
  auto& results = *picker->results();
  EXPECT_TRUE(results.row(0).isSelected);
  EXPECT_EQ(results.highlightedRow(), 0) << "the current model starts highlighted";
  EXPECT_EQ(results.rowRect(0).size(), QSize(results.viewport()->width(), ModelPickerRow::kHeight));
  // Row 1 is Claude Sonnet, whose first route is the command-line one, hence the third line of the
  // tip. The star has a tip of its own inside the same row.
  EXPECT_EQ(toolTipAt(results, results.rowRect(1).center()),
            plainTextToolTip("Claude Sonnet\nclaude-sonnet\nClaude Code"));
  EXPECT_EQ(toolTipAt(results, results.starRect(1).center()), "Add to favorites");

  QTest::keyClicks(picker->searchField(), "gpt");
  EXPECT_TRUE(picker->clearButton()->isVisibleTo(picker));
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"OpenAI"})) << "no Current section while searching";
  // With the Current section gone, `gpt-5` returns to its vendor's section, so the search finds
  // both OpenAI models.
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));

  QTest::keyClick(picker->searchField(), Qt::Key_Down);
  QTest::keyClick(picker->searchField(), Qt::Key_Down);  // stops at the last row
  EXPECT_EQ(results.highlightedRow(), 1);
  // The level is raised to high just before the pick, so the drop to off below can come from
  // nothing but the change of model.
  harness.state->setReasoning(agent::ReasoningLevel::high);
  QTest::keyClick(picker->searchField(), Qt::Key_Return);
  // On the All tab a pick hands on the model's own route, here the first in its list.
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gpt-5-mini", "brivel"}));
  EXPECT_EQ(harness.state->reasoning().value(), agent::ReasoningLevel::off) << "gpt-5-mini offers no level";
  // The pick is in the state at once, but the picker is looked up only after the event loop has
  // run, as closing it may need a turn.
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.omniBox->modelPicker(), nullptr);
  EXPECT_EQ(harness.omniBox->model().openSelector(), std::nullopt);
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "GPT-5 Mini");
}

TEST(ModelPicker, RouteTabsFilterKeepTheQueryAndPickOnTheirRoute) {
  PickerHarness harness;
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  // The clicks below go by position: 1 is CLI, 2 is API Keys and 3 is Brivel. The title check
  // right after guards those numbers.
  const auto& chips = picker->routeChips();
  ASSERT_EQ(chips.size(), 4u);
  QStringList chipTitles;
  for (auto* chip : chips) chipTitles << chip->text();
  EXPECT_EQ(chipTitles, (QStringList{"All", "CLI", "API Keys", "Brivel"}));

  QTest::mouseClick(chips[1], Qt::LeftButton);
  EXPECT_EQ(picker->routeTab(), runtime::ModelRouteTab::cli);
  // `gpt-5` qualifies through its Codex route and `claude-sonnet` through Claude Code; the other
  // two models have no command-line route.
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "claude-sonnet"}));
  // The tab decides which models are listed, not always which route they show. `gpt-5` is the
  // selected model on Brivel and keeps that route here, while the unselected Claude row shows the
  // one that matches the tab.
  EXPECT_EQ(picker->results()->row(0).shownRoute(), kBrivel) << "the chosen route beats the tab";
  EXPECT_EQ(picker->results()->row(1).shownRoute(), kClaudeCli);

  QTest::keyClicks(picker->searchField(), "gpt");
  // Moving the highlight between two bursts of typing checks that the field still takes the
  // letters afterwards, even as the list gives way to the empty-state label.
  QTest::keyClick(picker->searchField(), Qt::Key_Down);
  QTest::keyClicks(picker->searchField(), "zzz");
  EXPECT_EQ(picker->searchField()->text(), "gptzzz") << "the switch to the empty state keeps the query";
  EXPECT_EQ(picker->results()->rowCount(), 0);
  EXPECT_EQ(picker->emptyStateLabel()->text(), "No matching models");
  QTest::mouseClick(chips[2], Qt::LeftButton);
  EXPECT_EQ(picker->searchField()->text(), "gptzzz") << "a tab switch keeps the query";
  QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
  EXPECT_FALSE(picker->clearButton()->isVisibleTo(picker));
  // Clearing the query leaves the tab as it was. `claude-sonnet` is missing because it has just a
  // command-line and a Brivel route.
  EXPECT_EQ(rowIds(*picker), (std::vector<std::string>{"gpt-5", "gemini-pro", "gpt-5-mini"}));

  // The clicked row of a kind tab hands on that kind's first route.
  clickAt(*picker->results(), picker->results()->rowRect(1).topLeft() + QPoint(20, 20));
  // Gemini's own first route is Brivel, so "openrouter" can only come from the API Keys tab. The
  // click lies 20 pixels into the row, away from the star.
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gemini-pro", "openrouter"}));
}

TEST(ModelPicker, EachBadgeCarriesItsRoutesSymbolAsTheRoutePillDoes) {
  // Each case gives the row a single route, which leaves it no other to show. OpenRouter and the
  // OpenAI key carry different symbols although the API Keys tab lists both, so the symbol cannot
  // be derived from the tab.
  const std::vector<std::pair<RouteOption, Symbol>> cases = {
      {kBrivel, Symbol::cloud}, {kOpenRouter, Symbol::swap}, {kOpenAiKey, Symbol::bolt}, {kCodex, Symbol::terminal}};
  for (const auto& [route, symbol] : cases) {
    SCOPED_TRACE(route.route);
    const ModelPickerRow row{.model = pickerModel("m", "M", "Acme", {route})};
    EXPECT_EQ(row.badgeSymbol(), symbol);
  }
  // The badge follows the route the row shows: on the CLI tab, a model's command-line route.
  const ModelPickerRow onCliTab{.model = pickerModel("m", "M", "Acme", {kBrivel, kCodex}),
                                .filterKind = ModelRouteKind::cli};
  EXPECT_EQ(onCliTab.badgeSymbol(), Symbol::terminal);
}

TEST(ModelPicker, EmptyTabsNameThemselvesAndEscapeCloses) {
  // The harness still has "m" selected, which this catalogue does not list. That makes the last
  // check on this picker meaningful: opening, switching tabs, searching and Escape must leave even
  // an unlisted selection alone.
  ComposerHarness harness({pickerModel("hosted", "Hosted", "Acme", {kBrivel})});
  QTest::mouseClick(harness.omniBox->modelPill(), Qt::LeftButton);
  auto* picker = harness.omniBox->modelPicker();
  ASSERT_NE(picker, nullptr);
  QTest::mouseClick(picker->routeChips()[1], Qt::LeftButton);
  EXPECT_EQ(picker->emptyStateLabel()->text(), "No CLI models available");
  // The query matches the one model there is, but that model has no command-line route. The tab's
  // own message must win over "No matching models".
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
  // With an empty catalogue the message names no tab, since nothing would be found on another one
  // either.
  EXPECT_EQ(none.omniBox->modelPicker()->emptyStateLabel()->text(), "No models available");
}

// Builds the popover directly, without an `OmniBox`, so the request to manage providers can be
// counted in a local variable.
TEST(ModelPicker, BothProvidersButtonsAskTheOwnerAndLeaveThePickerAsItIs) {
  testing::WithApplication application;
  int asked = 0;
  // The sixth input is the providers callback. The others are left empty, so the popover has no
  // models and shows its empty state on the chosen tab.
  ModelPickerPopover picker({{}, std::nullopt, {}, {}, {}, [&asked] { ++asked; }}, nullptr);
  QTest::mouseClick(picker.routeChips()[3], Qt::LeftButton);
  QTest::keyClicks(picker.searchField(), "x");
  QAbstractButton* add = nullptr;
  QAbstractButton* manage = nullptr;
  for (auto* button : picker.findChildren<QAbstractButton*>()) {
    // One button is recognised by its tooltip and the other by the end of its text, so whatever
    // stands before "Manage Providers" does not matter.
    if (button->toolTip() == "Add or manage providers") add = button;
    if (button->text().endsWith("Manage Providers")) manage = button;
  }
  ASSERT_NE(add, nullptr);
  ASSERT_NE(manage, nullptr);
  // The chip reads "Brivel", but the empty text of its tab speaks of proxy models.
  EXPECT_EQ(picker.emptyStateLabel()->text(), "No proxy models available");
  QTest::mouseClick(add, Qt::LeftButton);
  QTest::mouseClick(manage, Qt::LeftButton);
  EXPECT_EQ(asked, 2);
  // Tab and query were changed from their defaults above, so a popover that reset itself on either
  // click would be noticed here.
  EXPECT_EQ(picker.routeTab(), runtime::ModelRouteTab::brivel);
  EXPECT_EQ(picker.searchField()->text(), "x");

  // Default inputs hold no providers callback, and without one the button is not offered.
  ModelPickerPopover without({}, nullptr);
  for (auto* button : without.findChildren<QAbstractButton*>()) EXPECT_FALSE(button->text().endsWith("Manage Providers"));
}

TEST(ModelPicker, AStarredChoiceMovesFromCurrentToFavorites) {
  PickerHarness harness;
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  auto& results = *picker->results();
  EXPECT_EQ(toolTipAt(results, results.starRect(0).center()), "Add to favorites");
  clickAt(results, results.starRect(0).center());
  QCoreApplication::processEvents();
  // The favorite is stored under the model id, with no route in the key.
  EXPECT_EQ(harness.omniBox->model().favoriteModelKeys(), (std::vector<std::string>{"gpt-5"}));
  // The Current section disappears altogether: its one model now stands under Favorites, and a
  // model is listed once.
  EXPECT_EQ(titles(*picker), (std::vector<QString>{"Favorites", "Anthropic", "Google", "OpenAI"}));
  EXPECT_TRUE(results.row(0).isFavorite);
  EXPECT_EQ(toolTipAt(results, results.starRect(0).center()), "Remove from favorites");
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gpt-5", "brivel"}))
      << "a star is no pick";
  EXPECT_EQ(harness.omniBox->modelPicker(), picker) << "starring keeps the picker open";
}

// Forty models in two sections: more than the pane holds.
std::vector<runtime::AvailableModel> longCatalogue() {
  std::vector<runtime::AvailableModel> models;
  for (int index = 0; index < 40; ++index) {
    const std::string number = std::to_string(index);
    // The first twenty go to "Acme" and the rest to "Zeta", so the list has a section header in
    // its middle to click on.
    models.push_back(
        pickerModel("model-" + number, "Model " + number, index < 20 ? "Acme" : "Zeta", {kBrivel}));
  }
  return models;
}

TEST(ModelPicker, ALongListFollowsTheHighlightAndAClickPicksTheRowUnderThePointer) {
  ComposerHarness harness(longCatalogue());
  harness.state->setSelectedModel(runtime::ModelSelection{"model-0", "brivel"});
  QTest::mouseClick(harness.omniBox->modelPill(), Qt::LeftButton);
  auto* picker = harness.omniBox->modelPicker();
  ASSERT_NE(picker, nullptr);
  auto& results = *picker->results();
  ASSERT_EQ(results.rowCount(), 40) << "the current model, then both vendors' sections without it";
  const QRect pane = results.viewport()->rect();
  // A pane narrower than the popover shows that the scroll bar sits beside the rows and not over
  // them, so the rows have to shrink with it.
  EXPECT_LT(pane.width(), ModelPickerPopover::kWidth) << "the scroll bar takes its width";
  EXPECT_EQ(results.rowRect(0).size(), QSize(pane.width(), ModelPickerRow::kHeight));

  // The highlight starts on the current model in row 0, so 25 presses end on row 25. The presses
  // go to the search field, which keeps the focus while the list moves.
  for (int step = 0; step < 25; ++step) QTest::keyClick(picker->searchField(), Qt::Key_Down);
  EXPECT_EQ(results.highlightedRow(), 25);
  EXPECT_GT(results.verticalScrollBar()->value(), 0);
  EXPECT_TRUE(pane.contains(results.rowRect(25).adjusted(0, -8, 0, 8)))
      << "in view, with a margin below";
  // The list scrolls no further than needed: the row's lower edge comes to rest exactly 8 pixels
  // above the end of the pane.
  EXPECT_EQ(results.rowRect(25).bottom() + 8, pane.bottom());
  for (int step = 0; step < 3; ++step) QTest::keyClick(picker->searchField(), Qt::Key_Up);
  // Rows 22 to 25 lie in one section, so neighbours are a row height plus a gap of 4 pixels apart.
  // Three steps up the list must give three times that distance if the pane has not moved.
  EXPECT_EQ(results.rowRect(22).bottom(),
            results.rowRect(25).bottom() - 3 * (ModelPickerRow::kHeight + 4))
      << "nothing scrolls while the highlight stays in view";

  // Between two rows and on the "Zeta" header a click picks nothing.
  const QRect zetaFirst = results.rowRect(20);
  // Row 0 is the current model and rows 1 to 19 are the other nineteen from Acme, so Zeta begins
  // at row 20. The checks on both sides make sure the click below really lands on a header.
  ASSERT_EQ(results.row(20).model.vendor, "Zeta");
  ASSERT_EQ(results.row(19).model.vendor, "Acme");
  // Six pixels above the first Zeta row is past the usual gap and on the header.
  clickAt(results, zetaFirst.topLeft() + QPoint(40, -2 - 4));
  // Two pixels above row 24 is the middle of the 4-pixel gap between it and row 23.
  clickAt(results, results.rowRect(24).topLeft() + QPoint(40, -2));
  QCoreApplication::processEvents();
  ASSERT_EQ(harness.omniBox->modelPicker(), picker);
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"model-0", "brivel"}));

  // The id is copied before the click, because the pick closes the picker and its rows go with it.
  // Reading it from the row also spares the test any assumption about how "Model 2" and "Model 10"
  // sort.
  const auto picked = results.row(24).model.modelId;
  clickAt(results, results.rowRect(24).center());
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{picked, "brivel"}));
}

TEST(ModelPicker, AStarOrARowCountsOnlyWhereThePressIsLetGo) {
  PickerHarness harness;
  auto* picker = harness.open();
  ASSERT_NE(picker, nullptr);
  auto* viewport = picker->results()->viewport();
  // Both rectangles are taken once and reused, which works because four rows do not scroll and
  // none of the first gestures may change the list.
  const QRect gemini = picker->results()->rowRect(2);
  const QRect star = picker->results()->starRect(2);
  ASSERT_EQ(picker->results()->row(2).model.modelId, "gemini-pro");

  // Two broken gestures in a row: from the star to the rest of its row, then from one row to the
  // next. The first must neither star nor pick, the second must pick neither row.
  QTest::mousePress(viewport, Qt::LeftButton, {}, star.center());
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, gemini.topLeft() + QPoint(20, 20));
  QTest::mousePress(viewport, Qt::LeftButton, {}, gemini.topLeft() + QPoint(20, 20));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, picker->results()->rowRect(3).center());
  QCoreApplication::processEvents();
  EXPECT_TRUE(harness.omniBox->model().favoriteModelKeys().empty())
      << "the star was let go off the star";
  ASSERT_EQ(harness.omniBox->modelPicker(), picker) << "the row was let go on another row";

  // The reverse of the first gesture. The place of the press decides what is meant, the star or
  // the row, and a row accepts a release on its own star.
  QTest::mousePress(viewport, Qt::LeftButton, {}, gemini.topLeft() + QPoint(20, 20));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, star.center());
  EXPECT_EQ(harness.state->selectedModel().value(),
            (runtime::ModelSelection{"gemini-pro", "brivel"}))
      << "a row let go anywhere on itself, its star included, picks it";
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
  // The route belongs to the chosen model, so the model pill is tinted along with the pill that
  // was clicked.
  EXPECT_TRUE(pill->isActive() && harness.omniBox->modelPill()->isActive())
      << "both pills tint while the route popover is open";
  const auto rows = popover->rows();
  ASSERT_EQ(rows.size(), 3U) << "one row per route of the chosen model";
  // The rows follow the order of the model's `routes`: Brivel, Codex, OpenAI key. Index 2 is
  // therefore the key.
  EXPECT_EQ(rows[2]->text(), "OpenAI API Key");
  // Set to high before the switch so that a reset would show. Compare the pick of another model,
  // which drops a level that model lacks.
  harness.state->setReasoning(agent::ReasoningLevel::high);
  QTest::mouseClick(rows[2], Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.state->selectedModel().value(), (runtime::ModelSelection{"gpt-5", "openai"}));
  EXPECT_EQ(harness.state->reasoning().value(), agent::ReasoningLevel::high)
      << "a new route of the same model keeps the level";
  EXPECT_EQ(harness.omniBox->openPopover(), nullptr);
  // The pill has a shorter name for a key route than the popover's row, "Direct" in place of
  // "OpenAI API Key".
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

TEST(ModelPicker, AnUnlistedModelIsNamedAsItIsAndTheWalletPillIsOffWithOneRoute) {
  ComposerHarness harness({pickerModel("solo", "Solo", "Acme", {kBrivel}),
                           pickerModel("gpt-5", "GPT-5", "OpenAI", {kBrivel, kOpenAiKey})});
  // Neither catalogue entry has this id. `gpt-5` has two routes, but they must not count as
  // wallets for an unlisted model.
  harness.state->setSelectedModel(runtime::ModelSelection{"unknown", "brivel"});
  QCoreApplication::processEvents();
  auto* pill = harness.omniBox->routePill();
  // The pill names the model the next send uses, listed or not.
  EXPECT_EQ(harness.omniBox->modelPill()->text(), "unknown");
  EXPECT_EQ(pill->text(), "Brivel");
  EXPECT_FALSE(pill->isEnabled());
  EXPECT_EQ(pill->toolTip(), "Only one wallet available");

  ComposerHarness empty(std::vector<runtime::AvailableModel>{});
  // With no models at all the route pill is hidden, not merely switched off.
  EXPECT_FALSE(empty.omniBox->routePill()->isVisibleTo(&empty.window));
}

TEST(Screenshots, ModelPicker) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    // The palette is set before the harness is built, so its widgets are created with the theme
    // they are drawn in.
    QApplication::setPalette(theme.palette);
    PickerHarness harness;
    auto* picker = harness.open();
    ASSERT_NE(picker, nullptr);
    // Starring row 1, Claude Sonnet, brings a Favorites section into the first picture.
    clickAt(*picker->results(), picker->results()->starRect(1).center());
    testing::saveScreenshot(*picker, folder, QString("model-picker-all-%1").arg(theme.name));
    QTest::keyClicks(picker->searchField(), "gpt");
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    testing::saveScreenshot(*picker, folder, QString("model-picker-search-%1").arg(theme.name));
    QTest::mouseClick(picker->routeChips()[2], Qt::LeftButton);
    testing::saveScreenshot(*picker, folder, QString("model-picker-api-keys-%1").arg(theme.name));
    QTest::keyClicks(picker->searchField(), "zzz");
    EXPECT_EQ(picker->searchField()->text(), "gptzzz");
    testing::saveScreenshot(*picker, folder, QString("model-picker-empty-%1").arg(theme.name));
    // The picker is closed and the event loop run before the route pill is clicked, so the click
    // meets no open popup. `picker` is not used from here on.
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

// A catalogue longer than the pane: the list scrolls under the keyboard's highlight, long
// names are cut in the middle and the scroll bar takes its width from the rows.
TEST(Screenshots, ModelPickerScrolled) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  std::vector<runtime::AvailableModel> models;
  const char* vendors[] = {"Anthropic", "Google", "OpenAI"};
  // Gives each vendor eight models. Every fourth entry, six in all, has Codex as its first route,
  // so the rows show different badges.
  for (int index = 0; index < 24; ++index) {
    const std::string number = std::to_string(index);
    models.push_back(pickerModel("model-" + number, "Model " + number, vendors[index % 3],
                                 index % 4 == 0 ? std::vector<RouteOption>{kCodex, kBrivel}
                                                : std::vector<RouteOption>{kBrivel, kOpenRouter}));
  }
  // Entry 5 belongs to OpenAI, as 5 % 3 is 2; its label is the one that has to be shortened.
  models[5].label = "A model whose name is far too long to fit in the row of the picker at all";
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    ComposerHarness harness(models);
    harness.state->setSelectedModel(runtime::ModelSelection{"model-4", "brivel"});
    QTest::mouseClick(harness.omniBox->modelPill(), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* picker = harness.omniBox->modelPicker();
    ASSERT_NE(picker, nullptr);
    // The highlight starts at row 0 on the current model, so nine presses reach row 9. Thirty more
    // would pass the end of the 24 rows and stop at row 23, and twelve back up end on row 11. The
    // pictures thus show the list scrolled part of the way, at its end and on the way back.
    for (int step = 0; step < 9; ++step) QTest::keyClick(picker->searchField(), Qt::Key_Down);
    testing::saveScreenshot(*picker, folder, QString("model-picker-scrolled-%1").arg(theme.name));
    for (int step = 0; step < 30; ++step) QTest::keyClick(picker->searchField(), Qt::Key_Down);
    testing::saveScreenshot(*picker, folder, QString("model-picker-bottom-%1").arg(theme.name));
    for (int step = 0; step < 12; ++step) QTest::keyClick(picker->searchField(), Qt::Key_Up);
    testing::saveScreenshot(*picker, folder, QString("model-picker-back-up-%1").arg(theme.name));
    auto* results = picker->results();
    // Moves the pointer without pressing, so the picture shows the star's hover look and the
    // favorites stay unchanged.
    QTest::mouseMove(results->viewport(), results->starRect(results->highlightedRow()).center());
    testing::saveScreenshot(*picker, folder, QString("model-picker-star-hover-%1").arg(theme.name));
  }
}

}  // namespace
}  // namespace brivel::app
