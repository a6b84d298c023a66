#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/byok_config_sheet_feedback.hpp"
#include "app/core/key_validator.hpp"
#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {
class APIKeys;
class ModelCatalog;
}  // namespace brivel::runtime

namespace brivel::app {

/// What the key sheet shows and edits. A plain value.
struct BYOKConfigSheetState {
  std::string keyInput;
  std::string baseUrlInput;
  bool revealed = false;
  bool advancedExpanded = false;
  /// A check, save or removal runs.
  bool isBusy = false;
  std::optional<BYOKConfigSheetFeedback> feedback;
  /// What a checked key that is not the stored one would reach, shown in place of the stored
  /// key's models until the key or endpoint is edited; never recorded.
  std::optional<std::vector<runtime::AvailableModel>> checkedKeyModels;
  bool confirmingRemove = false;

  bool operator==(const BYOKConfigSheetState&) const = default;
};

/// The key sheet's state machine for one vendor: loading the stored key, checking a key
/// against the vendor, saving it with its endpoint, removing it. The sheet's widgets only show
/// state() and forward the user's edits and clicks.
///
/// Held by a shared_ptr: a check or save keeps the model alive until it ends, also when the
/// sheet was closed meanwhile (it runs to its end, storing included). Main thread only.
///
/// The models a key reaches are recorded only when that key is stored: checking a key that is
/// not the stored one leaves the stored key's list alone, and storing a key whose check could
/// not decide forgets the previous key's list.
class BYOKConfigSheetModel : public std::enable_shared_from_this<BYOKConfigSheetModel> {
 public:
  struct Services {
    std::shared_ptr<runtime::APIKeys> apiKeys;
    std::shared_ptr<runtime::ModelCatalog> catalog;
    KeyValidator validateKey;
  };

  [[nodiscard]] static std::shared_ptr<BYOKConfigSheetModel> create(
      runtime::APIKeyProvider provider, Services services);

  [[nodiscard]] runtime::APIKeyProvider provider() const noexcept { return provider_; }
  [[nodiscard]] const runtime::Observable<BYOKConfigSheetState>& state() const { return state_; }

  /// Called when the sheet is to close itself (a save whose check passed, a removal).
  void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }

  /// Fills the fields with the stored key and endpoint and clears every transient flag.
  void initialReload();
  /// A new key text from the field: cleaned of what travels with a pasted key; any edit
  /// clears the result line.
  void editKey(std::string_view text);
  void editBaseUrl(std::string_view text);
  void toggleRevealed();
  void toggleAdvanced();

  /// Checks the key without saving it.
  void verify();
  /// Checks the key, then stores it with its endpoint; a key the vendor refused is not stored.
  void save();
  void requestRemove();
  void cancelRemove();
  /// Removes the stored key, its endpoint and its recorded models.
  void confirmRemove();

  [[nodiscard]] std::string storedKey() const;
  [[nodiscard]] std::string storedBaseURL() const;
  [[nodiscard]] std::string trimmedKey() const;
  [[nodiscard]] std::string trimmedBaseUrl() const;
  [[nodiscard]] bool isConfigured() const;
  [[nodiscard]] bool canVerify() const;
  [[nodiscard]] bool canSave() const;
  [[nodiscard]] std::string headerSubtitle() const;
  /// "Update" for a stored key, else "Save".
  [[nodiscard]] std::string primaryActionTitle() const;
  /// The models a checked, unsaved key would reach; else the catalogue's models on this
  /// vendor's key route.
  [[nodiscard]] std::vector<runtime::AvailableModel> accessibleModels() const;

 private:
  BYOKConfigSheetModel(runtime::APIKeyProvider provider, Services services);

  template <class Change>
  void update(Change change) {
    auto next = state_.value();
    change(next);
    state_.set(std::move(next));
  }
  void runValidation(bool persistOnSuccess);
  // Stores the key and endpoint that were checked, then records (or forgets) the models the
  // check found, in that order: a list never outlives the store failing to take its key.
  void persist(std::string key, std::string baseUrl,
               std::optional<std::vector<std::string>> verifiedModelIds,
               std::optional<std::string> unverifiedReason);
  void failPersist(std::string error);
  void showValid(std::size_t listedCount);
  [[nodiscard]] std::optional<std::string> providerError() const;
  void endBusy();
  void dismiss();

  runtime::APIKeyProvider provider_;
  Services services_;
  runtime::Observable<BYOKConfigSheetState> state_;
  std::function<void()> onDismiss_;
};

}  // namespace brivel::app
