/*
 * Tests the logic behind the message composer: sending, slash commands, attachments, and the
 * choice of model, reasoning level and sandbox mode. The draft and the choices live in a composer
 * state that the tests and the OmniBoxModel share, so a test sets up the state, calls the model,
 * then reads the state and the recorded callbacks. The model keeps for itself what belongs to the
 * view, such as the open selector, the highlighted suggestion and the attachment error. One test
 * goes further and builds a real request settings value, to check that it agrees with the level
 * shown.
 */
#include "app/core/omni_box_model.hpp"

#include <gtest/gtest.h>

#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "app/core/image_resizer_error.hpp"
#include "app_runtime/models/model_catalog_filter.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/models_catalog_seed.hpp"
#include "app_runtime/models/reasoning_level_choices.hpp"
#include "app_runtime/models/route_priority.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "platform/json_coding.hpp"

namespace brivel::app {
namespace {

using agent::ReasoningLevel;
using runtime::SandboxMode;
using runtime::SlashCommand;

// The single brivel route matches the selection {"m", "brivel"} that CallbackRecorder starts with,
// so model("m") is the chosen model unless a test changes that.
runtime::AvailableModel model(std::string id, std::vector<ReasoningLevel> reasoning = {},
                              std::vector<std::string> input = {"text"}) {
  runtime::AvailableModel available;
  available.modelId = id;
  available.label = "Label " + id;
  available.route = "brivel";
  available.routes = {{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
  available.reasoning = std::move(reasoning);
  available.input = std::move(input);
  return available;
}

// The id is enough here, as the tests look only at how many attachments are sent and whether they
// are cleared.
runtime::AttachmentDraft attachment(std::string id) {
  runtime::AttachmentDraft draft;
  draft.id = std::move(id);
  return draft;
}

// A composer over one model with every callback recorded.
struct CallbackRecorder {
  std::vector<std::string> sent, slash, followUps;
  // One entry for each send, in step with sent.
  std::vector<std::size_t> sentAttachments;
  std::optional<runtime::ComposerSelection> selection;
  int aborts = 0;
  // Shared with the model that make returns, so a test can change the draft or the choices
  // afterwards and the model works with the new values.
  std::shared_ptr<TranscriptComposerState> state =
      std::make_shared<TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});

  // The callbacks hold this recorder's address, so it has to stay in place and outlive the model
  // returned.
  OmniBoxModel make(bool streaming = false, std::vector<runtime::AvailableModel> models = {model("m")},
                    std::vector<SlashCommand> commands = SlashCommand::builtIns()) {
    OmniBoxInputs inputs;
    inputs.isStreaming = streaming;
    inputs.availableModels = std::move(models);
    inputs.placeholder = "Message\u2026";
    inputs.slashCommands = std::move(commands);
    inputs.onSend = [this](std::string text, runtime::ComposerSelection chosen, auto attachments) {
      sent.push_back(std::move(text));
      sentAttachments.push_back(attachments.size());
      selection = chosen;
    };
    inputs.onAbort = [this] { ++aborts; };
    inputs.onSlashCommand = [this](std::string name, std::string args) {
      // The bar shows where the name ends, so a command without arguments is recorded as
      // "compact|" and empty arguments are seen as such.
      slash.push_back(name + "|" + args);
    };
    inputs.onFollowUp = [this](std::string text, auto) { followUps.push_back(std::move(text)); };
    return OmniBoxModel(state, std::move(inputs));
  }
};

TEST(OmniBoxModel, SendLogic) {
  // The draft is trimmed first. It runs as a command only if a known name follows the slash at
  // once, in the same case, and nothing is attached; otherwise it is sent as text. "/compact a  b
  // " gives the name "compact" and the arguments "a  b", with the inner spaces kept, and the wide
  // space U+3000 parts name and arguments too. While streaming, text is queued as a follow-up, but
  // a command is neither run nor queued and stays in the draft.
  const struct {
    std::string draft;
    bool streaming;
    std::size_t attachments;
    std::vector<std::string> sent, slash, followUps;
    // A draft that led to nothing is left as typed: three spaces remain three spaces.
    std::string draftAfter;
  } cases[] = {
      {"  /compact  ", false, 0, {}, {"compact|"}, {}, ""},
      {"/compact a  b ", false, 0, {}, {"compact|a  b"}, {}, ""},
      {"/compact\u3000now", false, 0, {}, {"compact|now"}, {}, ""},
      {"/", false, 0, {"/"}, {}, {}, ""},
      {"/ compact", false, 0, {"/ compact"}, {}, {}, ""},
      {"/Compact", false, 0, {"/Compact"}, {}, {}, ""},
      {"/compactx", false, 0, {"/compactx"}, {}, {}, ""},
      {"/comp@ct", false, 0, {"/comp@ct"}, {}, {}, ""},
      {"/compact", false, 1, {"/compact"}, {}, {}, ""},
      {" word \n", false, 1, {"word"}, {}, {}, ""},
      {"", false, 2, {""}, {}, {}, ""},
      {"   ", false, 0, {}, {}, {}, "   "},
      {"/compact", true, 0, {}, {}, {}, "/compact"},
      {" hi ", true, 0, {}, {}, {"hi"}, ""},
      {"", true, 0, {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draft + (c.streaming ? " streaming" : ""));
    CallbackRecorder recorder;
    auto omniBox = recorder.make(c.streaming);
    recorder.state->setDraft(c.draft);
    for (std::size_t i = 0; i < c.attachments; ++i) {
      recorder.state->appendAttachment(attachment(std::to_string(i)));
    }
    omniBox.handleSend();
    EXPECT_EQ(recorder.sent, c.sent);
    EXPECT_EQ(recorder.slash, c.slash);
    EXPECT_EQ(recorder.followUps, c.followUps);
    EXPECT_EQ(recorder.state->draft().value(), c.draftAfter);
    // An empty text sent with two attachments counts as a send as well, since its list holds one
    // empty string.
    if (!c.sent.empty()) {
      EXPECT_EQ(recorder.sentAttachments.front(), c.attachments);
      EXPECT_TRUE(recorder.state->attachments().value().empty());
    }
  }
}

TEST(OmniBoxModel, NoModelsBlocksEverySend) {
  CallbackRecorder recorder;
  // An empty list blocks the composer even though the state still has a model selected.
  auto omniBox = recorder.make(false, {});
  recorder.state->setDraft("hello");
  EXPECT_EQ(omniBox.blockState(), OmniBoxModel::BlockState::noModels);
  EXPECT_EQ(omniBox.composerPlaceholder(), "Add an API key to start using Brivel");
  EXPECT_FALSE(omniBox.canSend());
  omniBox.handleSend();
  // The button chooses its action by mode, while handleSend is called directly, so the block has
  // to hold on both ways.
  omniBox.clickPrimaryAction();
  EXPECT_TRUE(recorder.sent.empty());
  EXPECT_EQ(recorder.state->draft().value(), "hello");
}

TEST(OmniBoxModel, SendCarriesTheSelection) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make();
  // Off and sandbox both differ from what a new state holds, so a send that carried the starting
  // values would fail.
  recorder.state->setReasoning(ReasoningLevel::off);
  recorder.state->setSandboxMode(SandboxMode::sandbox);
  recorder.state->setDraft("go");
  omniBox.clickPrimaryAction();
  // Stops the test here if nothing was sent, since the next line reads the optional.
  ASSERT_TRUE(recorder.selection);
  EXPECT_EQ(*recorder.selection, (runtime::ComposerSelection{runtime::ModelSelection{"m", "brivel"},
                                                              ReasoningLevel::off, SandboxMode::sandbox}));
}

TEST(OmniBoxModel, PrimaryActionModesAndHelp) {
  // Streaming and having something to submit decide the mode between them. Shift changes the help
  // for send alone, because the other modes have no new line to offer.
  const struct {
    bool streaming, canSubmit;
    ComposerPrimaryActionMode mode;
    std::string_view help, helpWithShift;
  } cases[] = {
      {false, true, ComposerPrimaryActionMode::send, "Send (Return)", "New line (Shift+Return)"},
      {false, false, ComposerPrimaryActionMode::disabled, "Send (Return)", "Send (Return)"},
      {true, true, ComposerPrimaryActionMode::followUp, "Queue for next turn (Return)",
       "Queue for next turn (Return)"},
      {true, false, ComposerPrimaryActionMode::stop, "Stop", "Stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(composerActionHelp(c.mode, false));
    EXPECT_EQ(composerPrimaryActionMode(c.streaming, c.canSubmit), c.mode);
    EXPECT_EQ(composerActionHelp(c.mode, false), c.help);
    EXPECT_EQ(composerActionHelp(c.mode, true), c.helpWithShift);
  }

  // Stop only aborts; a disabled composer shows stop while streaming.
  CallbackRecorder recorder;
  auto omniBox = recorder.make(true);
  // A disabled composer has nothing it can submit, whatever the draft. With streaming on, that
  // gives stop, where the same text in an enabled composer would give followUp.
  omniBox.setEnabled(false);
  recorder.state->setDraft("text");
  EXPECT_EQ(omniBox.actionMode(), ComposerPrimaryActionMode::stop);
  omniBox.clickPrimaryAction();
  EXPECT_EQ(recorder.aborts, 1);
  EXPECT_EQ(recorder.state->draft().value(), "text");
}

TEST(OmniBoxModel, SlashSuggestionsFilterAndWrap) {
  // The last value marks a command that takes arguments: picking it completes the draft and does
  // not send it.
  const std::vector<SlashCommand> commands = {
      {"compact", "Summarize", false}, {"clear", "Clear", false}, {"Review", "Review", true}};
  // Space before the slash is skipped, but a space after the name ends the suggestions. The typed
  // part is matched in lower case against the names as they are written, so "/CO" finds "compact"
  // while "/r" does not find "Review".
  const struct {
    std::string draft;
    std::vector<std::string> names;
  } cases[] = {{"/", {"compact", "clear", "Review"}},
               {"  /CO", {"compact"}},
               {"\n/c", {"compact", "clear"}},
               {"/compact ", {}},
               {"x /c", {}},
               {"/r", {}},
               {"hello", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draft);
    CallbackRecorder recorder;
    auto omniBox = recorder.make(false, {model("m")}, commands);
    recorder.state->setDraft(c.draft);
    std::vector<std::string> names;
    for (const auto& command : omniBox.slashSuggestions()) names.push_back(command.name);
    EXPECT_EQ(names, c.names);
  }

  CallbackRecorder recorder;
  auto omniBox = recorder.make(false, {model("m")}, commands);
  recorder.state->setDraft("/");
  omniBox.noteSuggestionCount(omniBox.slashSuggestions().size());
  // From the first of three, one step back wraps round to index 2, and the next step forward
  // returns to 0.
  omniBox.moveSlashSelection(-1);
  EXPECT_EQ(omniBox.slashSelectedIndex(), 2);
  omniBox.moveSlashSelection(1);
  EXPECT_EQ(omniBox.slashSelectedIndex(), 0);
  // Moves to index 1, which would still be valid among the two suggestions for "/c". The 0 below
  // therefore comes from the changed count and not from clamping.
  omniBox.moveSlashSelection(1);
  recorder.state->setDraft("/c");
  omniBox.noteSuggestionCount(omniBox.slashSuggestions().size());
  EXPECT_EQ(omniBox.slashSelectedIndex(), 0) << "a new count puts the highlight on the first";

  // A command with arguments completes the draft and asks for focus.
  recorder.state->setDraft("/");
  // The last count noted was two, yet one step back from the first reaches the third, "Review".
  // The wrap goes by the suggestions on offer now.
  omniBox.moveSlashSelection(-1);
  EXPECT_TRUE(omniBox.confirmSelectedSlashSuggestion());
  EXPECT_EQ(recorder.state->draft().value(), "/Review ");
  EXPECT_TRUE(omniBox.takeFocusRequest());
  // Taking the request clears it, so focus moves once for each completion.
  EXPECT_FALSE(omniBox.takeFocusRequest());
  // The completed draft ends in a space, so there are no suggestions left to confirm.
  EXPECT_FALSE(omniBox.confirmSelectedSlashSuggestion());
}

TEST(OmniBoxModel, PickingACommandSendsItUnlessStreaming) {
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming);
    CallbackRecorder recorder;
    auto omniBox = recorder.make(streaming);
    // Among the built-in commands only "compact" starts this way, so the first suggestion is the
    // one picked.
    recorder.state->setDraft("  /co");
    EXPECT_TRUE(omniBox.confirmSelectedSlashSuggestion());
    EXPECT_EQ(recorder.slash, streaming ? std::vector<std::string>{} : std::vector<std::string>{"compact|"});
    // The whole draft is replaced, leading spaces included. While streaming the completed
    // "/compact" stays, and as it still matches its own name, one suggestion remains.
    EXPECT_EQ(recorder.state->draft().value(), streaming ? "/compact" : "");
    EXPECT_EQ(omniBox.slashSuggestions().size(), streaming ? 1u : 0u);
  }
}

TEST(OmniBoxModel, AttachRuleAndHelp) {
  CallbackRecorder recorder;
  // The recorder starts on "m", which takes text only; "v" also takes images.
  auto omniBox = recorder.make(false, {model("m"), model("v", {}, {"text", "image"})});
  EXPECT_FALSE(omniBox.canAttach());
  EXPECT_EQ(omniBox.attachButtonHelp(),
            "Label m doesn't accept images \u2014 pick a vision-capable model");
  recorder.state->setSelectedModel(runtime::ModelSelection{"v", "brivel"});
  EXPECT_TRUE(omniBox.canAttach());
  EXPECT_EQ(omniBox.attachButtonHelp(), "Attach an image (or paste with Ctrl+V)");
  // The model "v" has no such route, so attaching is refused and the help cannot name a chosen
  // model. The pill still finds its label by the id.
  recorder.state->setSelectedModel(runtime::ModelSelection{"v", "elsewhere"});
  EXPECT_FALSE(omniBox.canAttach());
  EXPECT_EQ(omniBox.attachButtonHelp(), "Select a model that accepts images");
  EXPECT_EQ(omniBox.modelPillLabel(), "Label v") << "the model the send goes out with";
}

TEST(OmniBoxModel, ReasoningOptionsAndNormalising) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make(false, {model("m", {ReasoningLevel::high}), model("plain")});
  // The model itself lists only high; off and medium are offered with it.
  EXPECT_EQ(omniBox.reasoningOptions(),
            (std::vector{ReasoningLevel::off, ReasoningLevel::medium, ReasoningLevel::high}));
  // Max is not among the three levels offered, and normalising then falls back to off and not to
  // the nearest level.
  recorder.state->setReasoning(ReasoningLevel::max);
  omniBox.normalizeReasoningForSelectedModel();
  EXPECT_EQ(recorder.state->reasoning().value(), ReasoningLevel::off);

  recorder.state->setReasoning(ReasoningLevel::high);
  recorder.state->setSelectedModel(runtime::ModelSelection{"plain", "brivel"});
  // Without levels of its own a model is not given medium either.
  EXPECT_EQ(omniBox.reasoningOptions(), std::vector{ReasoningLevel::off});
  omniBox.normalizeReasoningForSelectedModel();
  EXPECT_EQ(recorder.state->reasoning().value(), ReasoningLevel::off);

  // A model not listed (yet) keeps the level it was stored with; no model at all offers off.
  recorder.state->setReasoning(ReasoningLevel::high);
  recorder.state->setSelectedModel(runtime::ModelSelection{"unlisted", "brivel"});
  omniBox.normalizeReasoningForSelectedModel();
  EXPECT_EQ(recorder.state->reasoning().value(), ReasoningLevel::high);
  recorder.state->setSelectedModel(std::nullopt);
  omniBox.normalizeReasoningForSelectedModel();
  EXPECT_EQ(recorder.state->reasoning().value(), ReasoningLevel::off);
}

// A model the catalogue does not list knows only the level it holds: picking Off keeps that level
// on offer while the model stays chosen; a session seeded with Off, or another model, has none.
TEST(OmniBoxModel, AnUnlistedModelKeepsOfferingTheLevelItHadAfterOff) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make(false, {model("m", {ReasoningLevel::high})});
  const runtime::ModelSelection retired{"retired", "brivel"};
  recorder.state->setSelectedModel(retired);
  recorder.state->setReasoning(ReasoningLevel::high);
  const std::vector offered{ReasoningLevel::off, ReasoningLevel::high};
  // Off is picked, then high, then off again, so the level has to be remembered through a whole
  // round. Normalising after each pick must neither change the pick nor forget high.
  for (const auto pick : {ReasoningLevel::off, ReasoningLevel::high, ReasoningLevel::off}) {
    omniBox.chooseReasoning(pick);
    omniBox.normalizeReasoningForSelectedModel();
    EXPECT_EQ(recorder.state->reasoning().value(), pick);
    EXPECT_EQ(omniBox.reasoningOptions(), offered);
  }
  recorder.state->setSelectedModel(retired);
  EXPECT_EQ(omniBox.reasoningOptions(), offered) << "seeded again with the same model";

  // Seeded as the app seeds a composer: the model, then its stored level.
  recorder.state->setSelectedModel(runtime::ModelSelection{"also-retired", "brivel"});
  // The last pick already left the level at off, so only the remembered high could bring a second
  // option back. The change of model has dropped it.
  recorder.state->setReasoning(ReasoningLevel::off);
  EXPECT_EQ(omniBox.reasoningOptions(), std::vector{ReasoningLevel::off});
}

// The reasoning pill names what the request carries: its text and menu against the Messages
// request a session builds for the same choice, over a catalogue of the seed list alone.
TEST(OmniBoxModel, TheReasoningPillAndTheRequestAgree) {
  const auto seed = platform::decode<runtime::ModelsCacheFile>(
      platform::parseJson(std::string(runtime::modelsCatalogSeed())));
  runtime::ModelRouteAvailability keyed;
  // With this key alone, the filter lists only models that can be reached through it or that need
  // no other.
  keyed.configuredKeys = {runtime::APIKeyProvider::anthropic};
  const auto listed =
      runtime::ModelCatalogFilter::filteredModels(seed, keyed, runtime::RoutePriority::parse({}));
  runtime::SessionModels sessionModels;
  // Sessions look models up in the whole seed, while the composer gets the filtered list. The two
  // sides of the comparison thus reach their answers separately.
  sessionModels.catalogEntry = runtime::catalogLookupOf(seed);
  const struct {
    const char* name;
    std::string modelId;
    ReasoningLevel stored;
    const char* pill;
  } cases[] = {
      {"listed with levels", "claude-sonnet-4-5", ReasoningLevel::high, "High"},
      {"listed, off", "claude-sonnet-4-5", ReasoningLevel::off, "Off"},
      // A model an earlier refresh listed keeps the level chosen while it was listed.
      {"no longer listed", "claude-opus-4-1-20250805", ReasoningLevel::medium, "Medium"},
      {"no longer listed, off", "claude-opus-4-1-20250805", ReasoningLevel::off, "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const auto& model) {
      return model.modelId == c.modelId;
    });
    // Ties the case's name to the seed: if an update of the seed adds or removes one of these ids,
    // the case stops here and does not quietly test the other path.
    ASSERT_EQ(isListed, std::string_view(c.name).starts_with("listed"));
    CallbackRecorder recorder;
    auto omniBox = recorder.make(false, listed);
    const runtime::ModelSelection chosen{c.modelId, "anthropic"};
    // The model goes in before its level, in the order the app seeds a composer.
    recorder.state->setSelectedModel(chosen);
    recorder.state->setReasoning(c.stored);
    // Must leave all four stored levels alone: the listed model offers its level, and an unlisted
    // one keeps what it holds.
    omniBox.normalizeReasoningForSelectedModel();

    const auto shown = recorder.state->reasoning().value();
    EXPECT_EQ(runtime::label(shown), c.pill);
    const auto menu = omniBox.reasoningOptions();
    // The level shown on the pill must also be in the menu, or the user could not pick it again.
    EXPECT_NE(std::find(menu.begin(), menu.end(), shown), menu.end());

    agent::StreamOptions options;
    options.reasoning = shown;
    // Built from the level read back after normalising, so the request is compared with what the
    // user sees and not with what was stored. The empty context is enough, as only the settings
    // are looked at.
    const auto request = agent::buildAnthropicRequestSettings(sessionModels.resolve(chosen, shown),
                                                              agent::Context{}, options);
    const bool isReasoning = request.reasoning == agent::AnthropicReasoningConfig::adaptive;
    // Checked in both directions: off must not ask for reasoning, and a level that is on must.
    EXPECT_EQ(isReasoning, shown != ReasoningLevel::off);
    if (isReasoning) {
      ASSERT_TRUE(request.outputConfig);
      EXPECT_EQ(request.outputConfig->effort, agent::anthropicEffortFrom(shown));
    }
  }
}

TEST(OmniBoxModel, SelectorsOpenOneAtATimeAndChoosingCloses) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make();
  EXPECT_TRUE(omniBox.isReasoningPillActive()) << "medium is on";
  EXPECT_FALSE(omniBox.isSandboxPillActive());
  omniBox.toggleSelector(OmniBoxModel::SelectorKind::reasoning);
  omniBox.toggleSelector(OmniBoxModel::SelectorKind::sandbox);
  // Opening the second selector has closed the first, since only one can be open.
  EXPECT_EQ(omniBox.openSelector(), OmniBoxModel::SelectorKind::sandbox);
  // No mode has been chosen yet, so the pill is active just because its selector is open. Further
  // down it is active with the selector closed, because of the mode.
  EXPECT_TRUE(omniBox.isSandboxPillActive());
  omniBox.chooseSandboxMode(SandboxMode::sandbox);
  EXPECT_EQ(omniBox.openSelector(), std::nullopt);
  EXPECT_TRUE(omniBox.isSandboxPillActive());
  omniBox.toggleSelector(OmniBoxModel::SelectorKind::reasoning);
  omniBox.chooseReasoning(ReasoningLevel::off);
  EXPECT_FALSE(omniBox.isReasoningPillActive());
  omniBox.toggleSelector(OmniBoxModel::SelectorKind::reasoning);
  // A second toggle of the same selector closes it.
  omniBox.toggleSelector(OmniBoxModel::SelectorKind::reasoning);
  EXPECT_EQ(omniBox.openSelector(), std::nullopt);
}

TEST(OmniBoxModel, PickingAModelKeepsOrSwitchesTheRouteAndAppliesTheDefaultEffort) {
  const runtime::RouteOption cli{"openai-codex", runtime::ModelRouteKind::cli, "Codex CLI"};
  auto twoRoutes = model("m", {ReasoningLevel::high});
  // Added after the brivel route, which stays the model's own and is what a pick falls back to.
  twoRoutes.routes.push_back(cli);
  const auto lowOnly = model("low", {ReasoningLevel::low});
  const auto plain = model("plain");
  // A route passed in wins; otherwise the current route stays if the picked model is the chosen
  // one and has it, and if not the model's own is taken. The level stays if the new model offers
  // it: low stays on "low", while high is not offered there and becomes medium. Off also becomes
  // medium on a model with levels. Normalising, by contrast, falls back to off.
  const struct {
    const char* name;
    runtime::AvailableModel picked;
    std::optional<runtime::RouteOption> route;
    runtime::ModelSelection current;
    ReasoningLevel level;
    runtime::ModelSelection expected;
    ReasoningLevel expectedLevel;
  } cases[] = {
      {"the chosen model without a route keeps its route", twoRoutes, std::nullopt, {"m", "openai-codex"},
       ReasoningLevel::high, {"m", "openai-codex"}, ReasoningLevel::high},
      {"the chosen model with a route switches", twoRoutes, cli, {"m", "brivel"}, ReasoningLevel::high,
       {"m", "openai-codex"}, ReasoningLevel::high},
      {"a choice on a route the model lacks takes its own", twoRoutes, std::nullopt, {"m", "gone"},
       ReasoningLevel::high, {"m", "brivel"}, ReasoningLevel::high},
      {"another model takes its own route", lowOnly, std::nullopt, {"m", "openai-codex"}, ReasoningLevel::high,
       {"low", "brivel"}, ReasoningLevel::medium},
      {"off turns on at medium", lowOnly, std::nullopt, {"m", "brivel"}, ReasoningLevel::off, {"low", "brivel"},
       ReasoningLevel::medium},
      {"a level the new model offers stays", lowOnly, std::nullopt, {"m", "brivel"}, ReasoningLevel::low,
       {"low", "brivel"}, ReasoningLevel::low},
      {"a model without levels leaves off", plain, std::nullopt, {"m", "brivel"}, ReasoningLevel::off,
       {"plain", "brivel"}, ReasoningLevel::off},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    CallbackRecorder recorder;
    auto omniBox = recorder.make(false, {twoRoutes, lowOnly, plain});
    recorder.state->setSelectedModel(entry.current);
    recorder.state->setReasoning(entry.level);
    // Opened first, so that the last check proves that choosing a model closes it.
    omniBox.toggleSelector(OmniBoxModel::SelectorKind::model);
    omniBox.chooseModel(entry.picked, entry.route);
    EXPECT_EQ(recorder.state->selectedModel().value(), entry.expected);
    EXPECT_EQ(recorder.state->reasoning().value(), entry.expectedLevel);
    EXPECT_EQ(omniBox.openSelector(), std::nullopt);
  }
}

TEST(OmniBoxModel, StarringTogglesNewestFirst) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make();
  omniBox.toggleFavoriteModel(model("a"));
  omniBox.toggleFavoriteModel(model("b"));
  // The keys are the plain model ids, with the latest star in front: "a" and then "b" gives b, a.
  EXPECT_EQ(omniBox.favoriteModelKeys(), (std::vector<std::string>{"b", "a"}));
  // Starring a model again removes it and leaves the rest in order.
  omniBox.toggleFavoriteModel(model("a"));
  EXPECT_EQ(omniBox.favoriteModelKeys(), (std::vector<std::string>{"b"}));
}

TEST(OmniBoxModel, SandboxIsOfferedOnlyWhereConfinementWorksAndNeverDropped) {
  for (const bool canConfine : {false, true}) {
    SCOPED_TRACE(canConfine);
    CallbackRecorder recorder;
    recorder.state->setSandboxMode(SandboxMode::sandbox);
    // Filled in by hand because make has no parameter for canConfineCommands.
    OmniBoxInputs inputs;
    inputs.availableModels = {model("m")};
    inputs.canConfineCommands = [canConfine] { return canConfine; };
    OmniBoxModel omniBox(recorder.state, inputs);
    // Where commands cannot be confined, sandbox is left out and one mode remains.
    EXPECT_EQ(omniBox.sandboxOptions().size(), canConfine ? 2u : 1u);
    omniBox.normalizeReasoningForSelectedModel();
    // The stored mode stays even where the menu does not offer it. Dropping it would take a
    // session out of the sandbox without its user having chosen that.
    EXPECT_EQ(recorder.state->sandboxMode().value(), SandboxMode::sandbox);
  }
}

TEST(OmniBoxModel, AnEarlierFailuresTimerLeavesALaterMessage) {
  CallbackRecorder recorder;
  auto omniBox = recorder.make();
  // Each message comes with a token, which its timer later hands back to expireAttachmentError.
  const auto first = omniBox.showAttachmentError("first");
  const auto second = omniBox.showAttachmentError("second");
  // The first token is out of date once the second message shows, so this must do nothing;
  // otherwise the second message would vanish early.
  omniBox.expireAttachmentError(first);
  EXPECT_EQ(omniBox.attachmentError(), "second");
  omniBox.expireAttachmentError(second);
  EXPECT_EQ(omniBox.attachmentError(), std::nullopt);
  (void)omniBox.showAttachmentError("third");
  // An attachment that succeeds clears the message at once, with no token needed.
  omniBox.noteAttachmentAdded();
  EXPECT_EQ(omniBox.attachmentError(), std::nullopt);
}

TEST(ImageResizerError, FriendlyTexts) {
  EXPECT_EQ(friendlyAttachmentError(ImageResizerError::decodeFailed()),
            "Couldn't read that image. PNG / JPEG / TIFF / HEIC are supported.");
  EXPECT_EQ(friendlyAttachmentError(ImageResizerError::payloadTooLarge()),
            "That image is too large even after compression \u2014 try cropping it first.");
  // Failures without a text of their own get a common opening followed by the error's message. A
  // plain std::runtime_error takes the same path, so "disk gone" reaches the user as it is.
  EXPECT_EQ(friendlyAttachmentError(ImageResizerError::encodeFailed()),
            "Couldn't attach image: the image could not be encoded as JPEG");
  EXPECT_EQ(friendlyAttachmentError(std::runtime_error("disk gone")),
            "Couldn't attach image: disk gone");
}

}  // namespace
}  // namespace brivel::app
