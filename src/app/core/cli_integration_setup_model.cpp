/*
 * Drives one tool's setup sheet by publishing a whole new state value for each change, and builds
 * the sheet's texts from the provider. Control runs from accepting the disclaimer through
 * proceed() to verify(), which either ends in the dismiss callback or leaves a failure text in the
 * state. The texts are computed from provider_ on each call, so they take no part in the state.
 */
#include "app/core/cli_integration_setup_model.hpp"

#include "app_runtime/accounts/cli_integration_status.hpp"
#include "app_runtime/accounts/cli_integrations.hpp"
#include "app_runtime/models/model_catalog.hpp"

namespace brivel::app {

CLIIntegrationSetupModel::CLIIntegrationSetupModel(
    runtime::CLIIntegrationProvider provider,
    std::shared_ptr<runtime::CLIIntegrations> integrations,
    std::shared_ptr<runtime::ModelCatalog> catalog)
    : provider_(provider), integrations_(std::move(integrations)), catalog_(std::move(catalog)) {}

void CLIIntegrationSetupModel::setAccepted(bool accepted) {
  update([accepted](CLIIntegrationSetupState& state) { state.accepted = accepted; });
}

void CLIIntegrationSetupModel::proceed() {
  // Without acceptance the call does nothing and reports nothing, so the rule holds even if a view
  // leaves its button enabled.
  if (!state_.value().accepted) return;
  update([](CLIIntegrationSetupState& state) {
    state.stage = CLIIntegrationSetupState::Stage::setup;
  });
}

void CLIIntegrationSetupModel::back() {
  update([](CLIIntegrationSetupState& state) {
    state.stage = CLIIntegrationSetupState::Stage::disclaimer;
  });
}

void CLIIntegrationSetupModel::verify() {
  // The flag doubles as a guard against re-entry: a call made while a check is running, such as
  // from code reacting to the state change below, starts no second check.
  if (state_.value().isVerifying) return;
  // Both fields change in one update, so no published state shows a running check beside the
  // previous failure.
  update([](CLIIntegrationSetupState& state) {
    state.verifyError.reset();
    state.isVerifying = true;
  });
  // The two flags give three outcomes: connected finishes the setup, detected without connected
  // picks the switched-off text, and neither picks the not-found text.
  const auto status = integrations_->verify(provider_);
  if (status.connected) {
    catalog_->reload(true);
    catalog_->refresh();
    // The flag falls before the callback runs, so whoever handles the dismissal sees a finished
    // check. The stage and the acceptance are left as they are.
    update([](CLIIntegrationSetupState& state) { state.isVerifying = false; });
    if (onDismiss_) onDismiss_();
    return;
  }
  // A login that is there but switched off must not read as a missing file: the user would
  // sign in again for nothing.
  auto message = status.detected ? switchedOffMessage() : notFoundMessage();
  // The text is captured by reference and moved out, which works because update() runs the change
  // before it returns.
  update([&message](CLIIntegrationSetupState& state) {
    state.verifyError = std::move(message);
    state.isVerifying = false;
  });
}

std::string CLIIntegrationSetupModel::headerTitle() const {
  // Any provider other than codex gets the Gemini wording, here and in notFoundMessage() and
  // setupStep1Intro(), so a further provider needs a branch in all three.
  return provider_ == runtime::CLIIntegrationProvider::codex ? "Codex CLI" : "Gemini CLI";
}

std::string CLIIntegrationSetupModel::headerSubtitle() const {
  return "Use your " + std::string(runtime::subscriptionProduct(provider_)) +
         " with Brivel via " + headerTitle() + ".";
}

std::string CLIIntegrationSetupModel::notFoundMessage() const {
  if (provider_ == runtime::CLIIntegrationProvider::codex) {
    return "Couldn't find ~/.codex/auth.json. Did you run `codex login` after installing?";
  }
  return "Couldn't find ~/.gemini/oauth_creds.json. Did you run `gemini` after installing and "
         "complete the browser sign-in?";
}

std::string CLIIntegrationSetupModel::switchedOffMessage() const {
  return "Found " + std::string(runtime::credentialLocation(provider_)) + ", but " +
         headerTitle() + " is switched off for Brivel. Turn it on with its switch in Providers.";
}

std::string CLIIntegrationSetupModel::disclaimerIntro() const {
  return "This is an unofficial integration, not affiliated with or endorsed by " +
         std::string(runtime::vendor(provider_)) + ". By using this feature:";
}

std::vector<std::string> CLIIntegrationSetupModel::disclaimerBullets() const {
  const std::string vendor(runtime::vendor(provider_));
  return {"You must have an active " + std::string(runtime::subscriptionProduct(provider_)) +
              " subscription.",
          "Your data is sent to " + vendor + "'s servers via " + headerTitle() + ".",
          "You agree to comply with " + vendor + "'s Terms of Service.",
          "This is for personal, non-automated use only.",
          "This software is provided as-is, without warranties."};
}

std::string CLIIntegrationSetupModel::setupStep1Intro() const {
  if (provider_ == runtime::CLIIntegrationProvider::codex) {
    return "Install Node.js 20+, then install Codex CLI and sign in:";
  }
  return "Install Node.js 20+, then install Gemini CLI and sign in (a browser window will open):";
}

}  // namespace brivel::app
