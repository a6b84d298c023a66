/*
 * Drives the key sheet from typed text to a stored key. verify and save share runValidation; a
 * save goes on through persist, which chains the store's callbacks: key, then endpoint, then model
 * list. isBusy is raised before the first asynchronous call and must be lowered on every path that
 * ends one, since verify, save and requestRemove refuse to start while it is set. The store's
 * callbacks carry no result, so success is read from its per-provider errors. Pending callbacks
 * hold a shared_ptr to the model.
 */
#include "app/core/byok_config_sheet_model.hpp"

#include <utility>

#include "app/core/providers_settings_texts.hpp"
#include "app/core/sanitize_pasted_key.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

std::shared_ptr<BYOKConfigSheetModel> BYOKConfigSheetModel::create(runtime::APIKeyProvider provider,
                                                                   Services services) {
  // The constructor is private, which rules out make_shared. The model has to be owned by a
  // shared_ptr before a check or removal starts, because both call shared_from_this.
  return std::shared_ptr<BYOKConfigSheetModel>(
      new BYOKConfigSheetModel(provider, std::move(services)));
}

BYOKConfigSheetModel::BYOKConfigSheetModel(runtime::APIKeyProvider provider, Services services)
    : provider_(provider), services_(std::move(services)) {}

void BYOKConfigSheetModel::initialReload() {
  update([this](BYOKConfigSheetState& state) {
    state.keyInput = storedKey();
    state.baseUrlInput = storedBaseURL();
    state.feedback.reset();
    state.checkedKeyModels.reset();
    state.revealed = false;
    state.advancedExpanded = false;
  });
}

void BYOKConfigSheetModel::editKey(std::string_view text) {
  // The checked model list belonged to the previous text, so it goes with the result line.
  // Clearing an invalid result is also what lets canSave pass again.
  update([text](BYOKConfigSheetState& state) {
    state.keyInput = sanitizePastedKey(text);
    state.feedback.reset();
    state.checkedKeyModels.reset();
  });
}

void BYOKConfigSheetModel::editBaseUrl(std::string_view text) {
  update([text](BYOKConfigSheetState& state) {
    state.baseUrlInput = std::string(text);
    state.feedback.reset();
    state.checkedKeyModels.reset();
  });
}

void BYOKConfigSheetModel::toggleRevealed() {
  update([](BYOKConfigSheetState& state) { state.revealed = !state.revealed; });
}

void BYOKConfigSheetModel::toggleAdvanced() {
  update([](BYOKConfigSheetState& state) { state.advancedExpanded = !state.advancedExpanded; });
}

void BYOKConfigSheetModel::verify() {
  if (canVerify()) runValidation(false);
}

void BYOKConfigSheetModel::save() {
  if (canSave()) runValidation(true);
}

void BYOKConfigSheetModel::requestRemove() {
  // Only raises the confirmation; nothing is removed until confirmRemove.
  if (!isConfigured() || state_.value().isBusy) return;
  update([](BYOKConfigSheetState& state) { state.confirmingRemove = true; });
}

void BYOKConfigSheetModel::cancelRemove() {
  update([](BYOKConfigSheetState& state) { state.confirmingRemove = false; });
}

void BYOKConfigSheetModel::confirmRemove() {
  update([](BYOKConfigSheetState& state) {
    state.confirmingRemove = false;
    // Set in the same update that closes the confirmation, so no published state shows neither the
    // question nor the running removal.
    state.isBusy = true;
  });
  // Removing the key also forgets the models it was verified to reach.
  services_.apiKeys->removeKey(provider_, [self = shared_from_this()] {
    // A failed removal keeps the sheet open with the store's text, so it is not mistaken for
    // a key that is gone.
    if (auto error = self->providerError()) {
      self->update([&error](BYOKConfigSheetState& state) {
        state.feedback = BYOKConfigSheetFeedback::invalid(std::move(*error));
      });
      self->endBusy();
      return;
    }
    // The catalogue is told before the sheet closes, and only after a removal that left no error.
    self->services_.catalog->routesChanged();
    self->endBusy();
    self->dismiss();
  });
}

// Checks the current key and endpoint, then either reports the result or, with persistOnSuccess,
// stores them. A refused key is never stored; one the check could not decide is. Branches that
// call persist return without endBusy, because persist's own callbacks lower the flag.
void BYOKConfigSheetModel::runValidation(bool persistOnSuccess) {
  const auto key = trimmedKey();
  const auto baseUrl = trimmedBaseUrl();
  update([](BYOKConfigSheetState& state) {
    state.isBusy = true;
    state.feedback = BYOKConfigSheetFeedback::verifying();
    // accessibleModels prefers this list, so one left from an earlier check would hide the
    // catalogue's models and skew the count in showValid.
    state.checkedKeyModels.reset();
  });
  // The key and endpoint checked are the ones stored: an edit made while the check runs
  // clears the result line but does not slip an unchecked key into the store.
  services_.validateKey(
      provider_, key, baseUrl.empty() ? std::nullopt : std::optional(baseUrl),
      [self = shared_from_this(), key, baseUrl, persistOnSuccess](runtime::APIKeyValidation result) {
        if (const auto* valid = result.getIf<runtime::APIKeyValidation::Valid>()) {
          if (persistOnSuccess) {
            self->persist(key, baseUrl, valid->modelIds, std::nullopt);
            return;
          }
          const auto listed = valid->modelIds.size();
          // Compares the key and endpoint that were checked, not the fields, which may have been
          // edited since. A stored key checked against a different endpoint counts as not stored.
          const bool isStoredKey = self->isConfigured() && key == self->storedKey() &&
                                   baseUrl == self->storedBaseURL();
          if (!isStoredKey) {
            // Another key's list would filter the stored key's route: it waits for a save, and
            // the sheet shows what the key would reach meanwhile.
            auto reached = self->services_.catalog->modelsForKey(self->provider_, valid->modelIds);
            self->update([listed, &reached](BYOKConfigSheetState& state) {
              // Takes two counts: if the vendor lists 12 ids and the catalogue matches 5 models to
              // them, the message is built from 5 and 12.
              state.feedback =
                  BYOKConfigSheetFeedback::valid(messageForValid(reached.size(), listed));
              state.checkedKeyModels = std::move(reached);
            });
            self->endBusy();
            return;
          }
          self->services_.apiKeys->setAccessibleModelIds(valid->modelIds, self->provider_,
                                                         [self, listed] {
                                                           self->showValid(listed);
                                                           self->endBusy();
                                                         });
          return;
        }
        if (const auto* invalid = result.getIf<runtime::APIKeyValidation::Invalid>()) {
          self->update([invalid](BYOKConfigSheetState& state) {
            state.feedback = BYOKConfigSheetFeedback::invalid(invalid->reason);
          });
          self->endBusy();
          return;
        }
        // With Valid and Invalid handled above, Unverified is taken as given; a further
        // alternative would need its own branch before this line. The reference points into
        // result, which lives until this callback returns.
        const auto& reason = result.getIf<runtime::APIKeyValidation::Unverified>()->reason;
        self->update([&reason](BYOKConfigSheetState& state) {
          state.feedback = BYOKConfigSheetFeedback::unverified(reason);
        });
        if (persistOnSuccess) {
          self->persist(key, baseUrl, std::nullopt, reason);
          return;
        }
        self->endBusy();
      });
}

// Each step starts in the callback of the one before. Of the last two arguments, runValidation
// passes exactly one: the ids of a key that passed, or the reason a check could not decide.
void BYOKConfigSheetModel::persist(std::string key, std::string baseUrl,
                                   std::optional<std::vector<std::string>> verifiedModelIds,
                                   std::optional<std::string> unverifiedReason) {
  auto& keys = *services_.apiKeys;
  keys.setKey(provider_, key, [self = shared_from_this(), baseUrl, verifiedModelIds,
                               unverifiedReason]() mutable {
    // A failure here stops the chain before the endpoint and the model list are touched.
    if (auto error = self->providerError()) {
      self->failPersist(std::move(*error));
      return;
    }
    self->services_.apiKeys->setBaseURL(
        self->provider_, baseUrl, [self, verifiedModelIds, unverifiedReason]() mutable {
          if (auto error = self->providerError()) {
            // The new key stays stored with the endpoint it had, which its check never saw.
            self->services_.apiKeys->setAccessibleModelIds(
                std::nullopt, self->provider_,
                [self, error = std::move(*error)]() mutable { self->failPersist(std::move(error)); });
            return;
          }
          // A key whose check could not decide must not keep the list of the key it replaced.
          const auto listed = verifiedModelIds ? verifiedModelIds->size() : 0;
          self->services_.apiKeys->setAccessibleModelIds(
              std::move(verifiedModelIds), self->provider_,
              [self, listed, unverifiedReason = std::move(unverifiedReason)]() mutable {
                // Announced before showValid, which counts the models through the catalogue.
                self->services_.catalog->routesChanged();
                self->endBusy();
                // The sheet stays open in this case so that the note can be read; only a key that
                // passed closes it.
                if (unverifiedReason) {
                  self->update([&unverifiedReason](BYOKConfigSheetState& state) {
                    state.feedback =
                        BYOKConfigSheetFeedback::unverified(*unverifiedReason + " Saved anyway.");
                  });
                  return;
                }
                self->showValid(listed);
                self->dismiss();
              });
        });
  });
}

// The invalid result also makes canSave false, so another save needs an edit first, though verify
// stays available.
void BYOKConfigSheetModel::failPersist(std::string error) {
  update([&error](BYOKConfigSheetState& state) {
    state.feedback = BYOKConfigSheetFeedback::invalid(std::move(error));
  });
  endBusy();
}

void BYOKConfigSheetModel::showValid(std::size_t listedCount) {
  // checkedKeyModels is empty here, since runValidation cleared it and only the branch for a key
  // that is not stored fills it. The count therefore comes from the catalogue.
  const auto routed = accessibleModels().size();
  update([routed, listedCount](BYOKConfigSheetState& state) {
    state.feedback = BYOKConfigSheetFeedback::valid(messageForValid(routed, listedCount));
  });
}

// The store's current error for this provider, or nothing when it has no entry. Meaningful as an
// outcome only inside the callback of the operation in question.
std::optional<std::string> BYOKConfigSheetModel::providerError() const {
  const auto& errors = services_.apiKeys->errorsByProvider().value();
  const auto found = errors.find(provider_);
  if (found == errors.end()) return std::nullopt;
  return found->second;
}

void BYOKConfigSheetModel::endBusy() {
  update([](BYOKConfigSheetState& state) { state.isBusy = false; });
}

void BYOKConfigSheetModel::dismiss() {
  if (onDismiss_) onDismiss_();
}

// No stored key reads as an empty string, so it can be compared directly with the trimmed field.
std::string BYOKConfigSheetModel::storedKey() const {
  return services_.apiKeys->readKey(provider_).value_or("");
}

std::string BYOKConfigSheetModel::storedBaseURL() const {
  const auto& baseUrls = services_.apiKeys->baseUrls().value();
  const auto found = baseUrls.find(provider_);
  return found == baseUrls.end() ? std::string() : found->second;
}

// Trims on reading and leaves the field's text as it is, so typing is not disturbed.
std::string BYOKConfigSheetModel::trimmedKey() const {
  return std::string(platform::trimWhitespace(state_.value().keyInput));
}

std::string BYOKConfigSheetModel::trimmedBaseUrl() const {
  return std::string(platform::trimWhitespace(state_.value().baseUrlInput));
}

bool BYOKConfigSheetModel::isConfigured() const {
  return services_.apiKeys->configured().value().contains(provider_);
}

bool BYOKConfigSheetModel::canVerify() const {
  return !state_.value().isBusy && !trimmedKey().empty();
}

bool BYOKConfigSheetModel::canSave() const {
  const auto key = trimmedKey();
  if (state_.value().isBusy || key.empty()) return false;
  // Nothing to save when both match the store: a stored key with spaces added around it still
  // counts as unchanged, while a changed endpoint alone is enough to save.
  if (key == storedKey() && trimmedBaseUrl() == storedBaseURL()) return false;
  const auto& feedback = state_.value().feedback;
  // Only an invalid result blocks saving. No result, or one that could not decide, lets it
  // through, as save runs its own check.
  return !(feedback && feedback->isInvalid());
}

std::string BYOKConfigSheetModel::headerSubtitle() const {
  const std::string name(runtime::displayName(provider_));
  if (isConfigured()) return "Bring your own key — direct to " + name + ".";
  return "Bring your own " + name + " API key.";
}

std::string BYOKConfigSheetModel::primaryActionTitle() const {
  return isConfigured() ? "Update" : "Save";
}

std::vector<runtime::AvailableModel> BYOKConfigSheetModel::accessibleModels() const {
  // An empty checked list still wins over the catalogue: it means the checked key reaches none of
  // its models.
  if (const auto& checked = state_.value().checkedKeyModels) return *checked;
  return services_.catalog->availableModels(provider_);
}

}  // namespace brivel::app
