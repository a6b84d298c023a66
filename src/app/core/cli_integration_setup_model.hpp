#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/accounts/cli_integration_provider.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {
class CLIIntegrations;
class ModelCatalog;
}  // namespace brivel::runtime

namespace brivel::app {

/// What the command-line setup sheet shows. A plain value.
struct CLIIntegrationSetupState {
  enum class Stage { disclaimer, setup };

  Stage stage = Stage::disclaimer;
  /// The disclaimer's box; asked again at every opening.
  bool accepted = false;
  /// Why the last check failed, shown verbatim.
  std::optional<std::string> verifyError;
  bool isVerifying = false;

  bool operator==(const CLIIntegrationSetupState&) const = default;
};

/// The command-line setup sheet's state machine for one tool: a disclaimer to accept, then the
/// steps and a check that the tool's login is present. It stores nothing itself. Main thread
/// only.
class CLIIntegrationSetupModel {
 public:
  CLIIntegrationSetupModel(runtime::CLIIntegrationProvider provider,
                           std::shared_ptr<runtime::CLIIntegrations> integrations,
                           std::shared_ptr<runtime::ModelCatalog> catalog);

  [[nodiscard]] runtime::CLIIntegrationProvider provider() const noexcept { return provider_; }
  [[nodiscard]] const runtime::Observable<CLIIntegrationSetupState>& state() const {
    return state_;
  }
  /// Called when a check found a usable login and the sheet is to close.
  void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }

  void setAccepted(bool accepted);
  /// To the steps; only once the disclaimer is accepted.
  void proceed();
  /// Back to the disclaimer; the box and a failure text stay.
  void back();
  /// Checks the login; a usable one reloads the catalogue, starts its refresh and closes.
  void verify();

  /// "Codex CLI", "Gemini CLI".
  [[nodiscard]] std::string headerTitle() const;
  [[nodiscard]] std::string headerSubtitle() const;
  /// The failure text for a login that was not found.
  [[nodiscard]] std::string notFoundMessage() const;
  /// The failure text for a login that is there but switched off in this app.
  [[nodiscard]] std::string switchedOffMessage() const;
  /// The five points the user accepts, the vendor and product named.
  [[nodiscard]] std::string disclaimerIntro() const;
  [[nodiscard]] std::vector<std::string> disclaimerBullets() const;
  [[nodiscard]] std::string setupStep1Intro() const;

 private:
  template <class Change>
  void update(Change change) {
    auto next = state_.value();
    change(next);
    state_.set(std::move(next));
  }

  runtime::CLIIntegrationProvider provider_;
  std::shared_ptr<runtime::CLIIntegrations> integrations_;
  std::shared_ptr<runtime::ModelCatalog> catalog_;
  runtime::Observable<CLIIntegrationSetupState> state_;
  std::function<void()> onDismiss_;
};

}  // namespace brivel::app
