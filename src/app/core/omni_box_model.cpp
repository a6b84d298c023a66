/*
 * Applies the composer's rules on top of the shared composer state and the owner's inputs. Sending
 * runs through handleSend or handleFollowUp: both trim the draft, check that there is something to
 * send, empty the composer and then call the owner's callback. The selector methods look the
 * chosen model up in the available list at each call, so a new list counts at once, and they write
 * picks back through the composer's setters. Pointers to models point into that list and must not
 * be kept across setAvailableModels.
 */
#include "app/core/omni_box_model.hpp"

#include <algorithm>
#include <utility>

#include "app/core/app_logger.hpp"
#include "app_runtime/models/favorite_model_keys.hpp"
#include "app_runtime/support/preferences.hpp"
#include "app_runtime/support/preferences_error.hpp"
#include "app_runtime/models/reasoning_level_choices.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

OmniBoxModel::OmniBoxModel(std::shared_ptr<TranscriptComposerState> composer, OmniBoxInputs inputs)
    : composer_(std::move(composer)), inputs_(std::move(inputs)) {
  // Counts the suggestions for a draft that already exists, so the first noteSuggestionCount call
  // does not take them for a change. It needs both members above to be set.
  lastSuggestionCount_ = slashSuggestions().size();
}

void OmniBoxModel::setAvailableModels(std::vector<runtime::AvailableModel> models) {
  // Only the list changes here; fitting the stored reasoning level to it is the separate step
  // normalizeReasoningForSelectedModel, which has to run after this one.
  inputs_.availableModels = std::move(models);
}

OmniBoxModel::BlockState OmniBoxModel::blockState() const noexcept {
  return inputs_.availableModels.empty() ? BlockState::noModels : BlockState::ready;
}

bool OmniBoxModel::hasSubmittableContent() const {
  // A draft of nothing but whitespace counts as empty, while a single attachment is enough without
  // any text.
  return !platform::trimWhitespace(composer_->draft().value()).empty() ||
         !composer_->attachments().value().empty();
}

bool OmniBoxModel::canSend() const {
  return inputs_.isEnabled && blockState() == BlockState::ready && hasSubmittableContent();
}

std::string OmniBoxModel::composerPlaceholder() const {
  if (blockState() == BlockState::noModels) return "Add an API key to start using Brivel";
  return inputs_.placeholder;
}

ComposerPrimaryActionMode OmniBoxModel::actionMode() const {
  return composerPrimaryActionMode(inputs_.isStreaming, canSend());
}

runtime::ComposerSelection OmniBoxModel::currentSelection() const {
  return {composer_->selectedModel().value(), composer_->reasoning().value(),
          composer_->sandboxMode().value()};
}

void OmniBoxModel::handleSend() {
  if (blockState() != BlockState::ready) return;
  // While a reply streams, Return takes the follow-up path before any slash parsing, so no slash
  // command runs during streaming.
  if (inputs_.isStreaming) {
    handleFollowUp();
    return;
  }
  // Made into a string of its own because setDraft and commit below change the draft it is taken
  // from.
  auto text = std::string(platform::trimWhitespace(composer_->draft().value()));
  if (text.empty() && composer_->attachments().value().empty()) return;
  // onSlashCommand takes only a name and arguments, so a draft with attachments skips this branch
  // and goes out as a prompt, which can carry them.
  if (composer_->attachments().value().empty() && inputs_.onSlashCommand) {
    if (auto parsed = runtime::SlashParser::parse(text)) {
      const auto known = std::any_of(inputs_.slashCommands.begin(), inputs_.slashCommands.end(),
                                     [&](const auto& command) { return command.name == parsed->name; });
      // A slash word that names no listed command falls through and is sent as ordinary prompt
      // text.
      if (known) {
        composer_->setDraft({});
        inputs_.onSlashCommand(std::move(parsed->name), std::move(parsed->args));
        return;
      }
    }
  }
  // Read before commit, so the prompt goes out with the model, reasoning level and sandbox mode in
  // force when it was sent.
  const auto selection = currentSelection();
  auto committed = composer_->commit();
  if (inputs_.onSend) inputs_.onSend(std::move(text), selection, std::move(committed.attachments));
}

void OmniBoxModel::handleFollowUp() {
  auto text = std::string(platform::trimWhitespace(composer_->draft().value()));
  // A slash line is not queued and stays in the editor, because this return comes before commit.
  if (text.starts_with('/')) return;
  // Checked before commit as well: with nobody to take the follow-up, the draft and its
  // attachments stay where they are.
  if (!inputs_.onFollowUp) return;
  if (text.empty() && composer_->attachments().value().empty()) return;
  auto committed = composer_->commit();
  inputs_.onFollowUp(std::move(text), std::move(committed.attachments));
}

void OmniBoxModel::clickPrimaryAction() {
  // The mode is worked out anew at the click from the present draft and streaming flag, not taken
  // from what the button last showed.
  switch (actionMode()) {
    case ComposerPrimaryActionMode::send:
      handleSend();
      return;
    case ComposerPrimaryActionMode::followUp:
      handleFollowUp();
      return;
    case ComposerPrimaryActionMode::stop:
      if (inputs_.onAbort) inputs_.onAbort();
      return;
    case ComposerPrimaryActionMode::disabled:
      return;
  }
}

std::vector<runtime::SlashCommand> OmniBoxModel::slashSuggestions() const {
  const auto query = runtime::SlashParser::currentQuery(composer_->draft().value());
  if (!query) return {};
  std::vector<runtime::SlashCommand> suggestions;
  for (const auto& command : inputs_.slashCommands) {
    if (command.matches(*query)) suggestions.push_back(command);
  }
  return suggestions;
}

void OmniBoxModel::noteSuggestionCount(std::size_t count) {
  // An unchanged count leaves the highlight alone, so repeated calls do not undo a move made with
  // moveSlashSelection.
  if (count == lastSuggestionCount_) return;
  lastSuggestionCount_ = count;
  slashSelectedIndex_ = 0;
}

void OmniBoxModel::moveSlashSelection(int step) {
  const auto count = static_cast<int>(slashSuggestions().size());
  // Also keeps the remainder below from dividing by zero.
  if (count == 0) return;
  // Wraps at both ends. In C++ the remainder keeps the sign of the dividend, hence the added
  // count: with 3 entries, index 0 and step -1, -1 % 3 is -1, plus 3 is 2, the last entry. Index 2
  // and step 1 give 0.
  slashSelectedIndex_ = ((slashSelectedIndex_ + step) % count + count) % count;
}

bool OmniBoxModel::confirmSelectedSlashSuggestion() {
  const auto suggestions = slashSuggestions();
  if (suggestions.empty()) return false;
  // The list was just rebuilt from the current draft, so the index may lie past its end if
  // noteSuggestionCount has not run since the draft changed.
  if (slashSelectedIndex_ < 0 || slashSelectedIndex_ >= static_cast<int>(suggestions.size())) {
    return false;
  }
  // Passes an element of the local copy, which stays valid even if a callback reached through
  // handleSend changes the owner's command list.
  pickSlashSuggestion(suggestions[static_cast<std::size_t>(slashSelectedIndex_)]);
  return true;
}

void OmniBoxModel::pickSlashSuggestion(const runtime::SlashCommand& command) {
  if (command.acceptsArgs) {
    composer_->setDraft("/" + command.name + " ");
    focusRequested_ = true;
    return;
  }
  // The command goes through handleSend and its rules: while streaming, "/name" just stays in the
  // draft, and with attachments present it is sent as a prompt.
  composer_->setDraft("/" + command.name);
  handleSend();
}

const runtime::AvailableModel* OmniBoxModel::selectedAvailableModel() const {
  const auto& selected = composer_->selectedModel().value();
  const auto found = std::find_if(inputs_.availableModels.begin(), inputs_.availableModels.end(),
                                  [&](const auto& model) { return model.matches(selected); });
  return found == inputs_.availableModels.end() ? nullptr : &*found;
}

std::string OmniBoxModel::modelPillLabel() const {
  if (const auto* model = selectedAvailableModel()) return model->displayLabel();
  // Without models nothing can be sent, and the pill asks for a model.
  const auto& models = inputs_.availableModels;
  if (models.empty()) return "Select model";
  // The next send goes out with the chosen model whether or not the list holds it, so the
  // pill names that model: by its label where the list has it on other routes, else as stored.
  if (const auto& selected = composer_->selectedModel().value()) {
    const auto sameModel = std::find_if(models.begin(), models.end(), [&](const auto& model) {
      return model.modelId == selected->id;
    });
    return sameModel != models.end() ? sameModel->displayLabel() : selected->id;
  }
  // With no model chosen the first listed one stands in; modelPillRoute, walletPopoverRoutes and
  // chooseRoute fall back to the same entry, so change them together.
  return models.front().displayLabel();
}

bool OmniBoxModel::canAttach() const {
  const auto* model = selectedAvailableModel();
  // Needs an exact match of the selection: a model found only by its id on another route does not
  // permit attaching.
  return model != nullptr &&
         std::find(model->input.begin(), model->input.end(), "image") != model->input.end();
}

std::string OmniBoxModel::attachButtonHelp() const {
  const auto* model = selectedAvailableModel();
  if (model == nullptr) return "Select a model that accepts images";
  if (canAttach()) return "Attach an image (or paste with Ctrl+V)";
  return model->label + " doesn't accept images \u2014 pick a vision-capable model";
}

const runtime::AvailableModel* OmniBoxModel::modelOfSelectedId() const {
  // The exact match goes first, so a model listed once per route yields the entry for the chosen
  // route.
  if (const auto* model = selectedAvailableModel()) return model;
  const auto& selected = composer_->selectedModel().value();
  if (!selected) return nullptr;
  const auto& models = inputs_.availableModels;
  const auto sameModel = std::find_if(models.begin(), models.end(), [&](const auto& model) {
    return model.modelId == selected->id;
  });
  return sameModel == models.end() ? nullptr : &*sameModel;
}

std::vector<agent::ReasoningLevel> OmniBoxModel::reasoningOptions() const {
  const auto* model = modelOfSelectedId();
  // A null model reaches supportedCases only when nothing is chosen at all; a chosen but unlisted
  // model is handled below.
  if (model != nullptr || !composer_->selectedModel().value()) {
    return runtime::supportedCases(model);
  }
  // A chosen model the list no longer holds goes out with the level it holds (chosen while it
  // was listed) or without reasoning: those two are what it offers, also once Off was picked.
  auto level = composer_->reasoning().value();
  if (level == agent::ReasoningLevel::off) {
    // Example: with level X held the answer is off and X. Once off is picked through
    // chooseReasoning, X comes back from here and the answer stays the same, so the user can
    // return to it.
    const auto kept = composer_->levelOfferedAfterOff();
    if (!kept) return {agent::ReasoningLevel::off};
    level = *kept;
  }
  return {agent::ReasoningLevel::off, level};
}

std::vector<runtime::SandboxMode> OmniBoxModel::sandboxOptions() const {
  // The function is tested before it is called, since calling an empty std::function throws.
  return runtime::offeredSandboxModes(inputs_.canConfineCommands &&
                                      inputs_.canConfineCommands());
}

void OmniBoxModel::normalizeReasoningForSelectedModel() {
  // A model that is chosen but not listed yet (its route opens once the account or the keys
  // are back) says nothing about its levels: the stored choice waits for the list.
  if (composer_->selectedModel().value() && modelOfSelectedId() == nullptr) return;
  const auto level = composer_->reasoning().value();
  // After the return above, these are always the levels from supportedCases, never the pair made
  // up for an unlisted model.
  const auto options = reasoningOptions();
  if (level != agent::ReasoningLevel::off &&
      std::find(options.begin(), options.end(), level) == options.end()) {
    composer_->setReasoning(agent::ReasoningLevel::off);
  }
}

void OmniBoxModel::toggleSelector(SelectorKind kind) {
  if (openSelector_ == kind) {
    openSelector_.reset();
    return;
  }
  openSelector_ = kind;
}

void OmniBoxModel::chooseModel(const runtime::AvailableModel& model,
                               const std::optional<runtime::RouteOption>& route) {
  const auto& current = composer_->selectedModel().value();
  if (route) {
    composer_->setSelectedModel(runtime::ModelSelection{model.modelId, route->route});
  } else if (!model.matches(current)) {
    composer_->setSelectedModel(model.selection());
  }
  selectDefaultReasoningIfNeeded(model);
  openSelector_.reset();
}

void OmniBoxModel::selectDefaultReasoningIfNeeded(const runtime::AvailableModel& model) {
  const auto level = composer_->reasoning().value();
  const auto supported = runtime::supportedCases(&model);
  // Off is replaced too, so picking a model turns reasoning back on where its default effort is
  // not off. normalizeReasoningForSelectedModel works the other way and drops an unsupported level
  // to off.
  if (level == agent::ReasoningLevel::off ||
      std::find(supported.begin(), supported.end(), level) == supported.end()) {
    composer_->setReasoning(runtime::defaultEffort(&model));
  }
}

runtime::RouteOption OmniBoxModel::walletRoute(
    const runtime::AvailableModel& model, const std::optional<runtime::ModelSelection>& selection) {
  // Without the id check, a route chosen for another model could be shown as this one's.
  if (selection && selection->id == model.modelId) {
    for (const auto& route : model.routes) {
      if (route.route == selection->route) return route;
    }
  }
  return model.activeRoute();
}

std::optional<runtime::RouteOption> OmniBoxModel::modelPillRoute() const {
  const auto& selected = composer_->selectedModel().value();
  if (const auto* model = selectedAvailableModel()) return walletRoute(*model, selected);
  if (selected) {
    // Like the model pill, the route pill names the route the next send takes: as another
    // model lists it, else none rather than a route the send does not take.
    for (const auto& model : inputs_.availableModels) {
      for (const auto& route : model.routes) {
        if (route.route == selected->route) return route;
      }
    }
    return std::nullopt;
  }
  if (inputs_.availableModels.empty()) return std::nullopt;
  return inputs_.availableModels.front().activeRoute();
}

std::vector<runtime::RouteOption> OmniBoxModel::walletPopoverRoutes() const {
  if (const auto* model = selectedAvailableModel()) return model->routes;
  if (inputs_.availableModels.empty()) return {};
  // A pick from these routes lands on the first model in chooseRoute, also when the chosen model
  // is missing from the list.
  return inputs_.availableModels.front().routes;
}

void OmniBoxModel::chooseRoute(const runtime::RouteOption& route) {
  // Closed first, so the early returns below leave no popover open.
  openSelector_.reset();
  if (const auto* model = selectedAvailableModel()) {
    // The model stays the same and only its route changes, so the reasoning level is left alone.
    composer_->setSelectedModel(runtime::ModelSelection{model->modelId, route.route});
    return;
  }
  if (inputs_.availableModels.empty()) return;
  // Copied: the selection's observers may hand the composer new models meanwhile.
  const auto first = inputs_.availableModels.front();
  composer_->setSelectedModel(runtime::ModelSelection{first.modelId, route.route});
  selectDefaultReasoningIfNeeded(first);
}

std::vector<std::string> OmniBoxModel::favoriteModelKeys() const {
  if (!inputs_.preferences) return favoriteKeys_;
  return runtime::FavoriteModelKeys::decode(
      inputs_.preferences->string(runtime::FavoriteModelKeys::storageKey).value_or(""));
}

void OmniBoxModel::toggleFavoriteModel(const runtime::AvailableModel& model) {
  // Starts from a fresh read, so stars set elsewhere are carried into the list written back.
  const auto keys = runtime::FavoriteModelKeys::toggled(favoriteModelKeys(), model.id());
  if (!inputs_.preferences) {
    favoriteKeys_ = keys;
    return;
  }
  try {
    inputs_.preferences->setString(runtime::FavoriteModelKeys::storageKey,
                                   runtime::FavoriteModelKeys::encode(keys));
  } catch (const runtime::PreferencesError& error) {
    AppLogger::error("OmniBox", std::string("favorite models not stored: ") + error.what());
  }
}

void OmniBoxModel::chooseReasoning(agent::ReasoningLevel level) {
  // Read before setReasoning overwrites it.
  const auto previous = composer_->reasoning().value();
  if (level == agent::ReasoningLevel::off && previous != agent::ReasoningLevel::off &&
      composer_->selectedModel().value() && modelOfSelectedId() == nullptr) {
    // Stored before the level changes, so whatever reacts to the change already finds the old
    // level in reasoningOptions. A listed model needs none of this, as its levels come from the
    // catalogue.
    composer_->keepLevelOfferedAfterOff(previous);
  }
  composer_->setReasoning(level);
  openSelector_.reset();
}

void OmniBoxModel::chooseSandboxMode(runtime::SandboxMode mode) {
  composer_->setSandboxMode(mode);
  openSelector_.reset();
}

bool OmniBoxModel::isReasoningPillActive() const {
  return composer_->reasoning().value() != agent::ReasoningLevel::off ||
         openSelector_ == SelectorKind::reasoning;
}

bool OmniBoxModel::isSandboxPillActive() const {
  return composer_->sandboxMode().value() == runtime::SandboxMode::sandbox ||
         openSelector_ == SelectorKind::sandbox;
}

std::uint64_t OmniBoxModel::showAttachmentError(std::string text) {
  attachmentError_ = std::move(text);
  // The first ticket is 1. If a second error takes ticket 2, expiring 1 does nothing and expiring
  // 2 clears the line.
  return ++attachmentErrorTicket_;
}

void OmniBoxModel::expireAttachmentError(std::uint64_t ticket) {
  if (ticket == attachmentErrorTicket_) attachmentError_.reset();
}

}  // namespace brivel::app
