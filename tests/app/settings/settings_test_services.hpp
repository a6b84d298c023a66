#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/provider/auth/auth_storage.hpp"
#include "app/core/key_validator.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/accounts/cli_integrations.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::app::testing {

/// A keychain in memory that fails every call while told to, as a locked one would.
class SwitchableKeychain final : public platform::Keychain {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    failIfTold();
    return items_.read(service, account);
  }
  void write(const std::string& service, const std::string& account,
             const std::string& data) override {
    failIfTold();
    items_.write(service, account, data);
  }
  bool remove(const std::string& service, const std::string& account) override {
    failIfTold();
    return items_.remove(service, account);
  }
  std::vector<std::string> accounts(const std::string& service) override {
    return items_.accounts(service);
  }
  void setFailing(bool isFailing) { isFailing_ = isFailing; }

 private:
  void failIfTold() const {
    if (isFailing_) throw std::runtime_error("the keyring is locked");
  }
  platform::InMemoryKeychain items_;
  std::atomic<bool> isFailing_ = false;
};

/// One model entry of a catalogue source.
inline std::string catalogEntry(const std::string& id, const std::string& provider) {
  return R"({"id":")" + id + R"(","provider":")" + provider + R"(","name":")" + id +
         R"(","type":"language","context_window":1,"max_output_tokens":1,"reasoning":[],)"
         R"("input":["text"],"cli_routes":[]})";
}

/// The services the settings window stands on, real ones over a temporary home, a keychain in
/// memory and a hosted list nobody serves; key checks answer when the test says. The main
/// thread is a queue the test drains.
class SettingsTestServices {
 public:
  struct Check {
    runtime::APIKeyProvider provider;
    std::string key;
    std::optional<std::string> baseUrl;
    std::function<void(runtime::APIKeyValidation)> done;
  };

  SettingsTestServices() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brivel-settings-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    keychain = std::make_shared<SwitchableKeychain>();
    auto http = std::make_shared<platform::CurlHttpClient>();
    auth = std::make_shared<agent::AuthStorage>(keychain, http);
    preferences = std::make_shared<runtime::Preferences>(root / "preferences.json");
    apiKeys = runtime::APIKeys::create(auth, queue.executor());
    cliIntegrations = std::make_shared<runtime::CLIIntegrations>(
        runtime::CLIIntegrations::Options{.home = root / "home"}, preferences, queue.executor());
    runtime::ModelCatalogSettings settings;
    settings.globalDir = root / "home" / ".brivel";
    settings.hostedOrigin = "http://127.0.0.1:1";
    std::string openai;
    for (const auto* id : {"gpt-one", "gpt-two", "gpt-three", "gpt-four", "gpt-five", "gpt-six",
                           "gpt-seven", "gpt-eight"}) {
      if (!openai.empty()) openai += ",";
      openai += catalogEntry(id, "openai");
    }
    settings.seed = R"({"sources":{"openai":{"fetched_at":"1","models":[)" + openai +
                    R"(]},"anthropic":{"fetched_at":"1","models":[)" +
                    catalogEntry("claude-one", "anthropic") + "]}}}";
    catalog = runtime::ModelCatalog::create(
        [this] {
          runtime::ModelRouteAvailability availability;
          availability.configuredKeys = apiKeys->configured().value();
          availability.accessibleModelIds = apiKeys->accessibleModelIds().value();
          for (const auto& [provider, status] : cliIntegrations->statuses().value()) {
            if (status.connected) availability.connectedIntegrations.insert(provider);
          }
          return availability;
        },
        preferences, http, queue.executor(), settings);
    // What the composition root does: every key change rebuilds the catalogue's routes.
    apiKeys->setOnConfigChanged([this](runtime::APIKeys::Completion done) {
      ++keyChanges;
      catalog->reload(true);
      done();
    });
    catalog->reload(true);
  }

  ~SettingsTestServices() {
    catalog.reset();
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }

  SettingsTestServices(const SettingsTestServices&) = delete;
  SettingsTestServices& operator=(const SettingsTestServices&) = delete;

  /// A validator that keeps each check for the test to answer.
  [[nodiscard]] KeyValidator validator() {
    return [this](runtime::APIKeyProvider provider, std::string key,
                  std::optional<std::string> baseUrl,
                  std::function<void(runtime::APIKeyValidation)> done) {
      checks.push_back({provider, std::move(key), std::move(baseUrl), std::move(done)});
    };
  }

  /// Answers the last check and runs the main thread until `isSettled` holds.
  [[nodiscard]] bool answer(const runtime::APIKeyValidation& result,
                            const std::function<bool()>& isSettled) {
    auto done = checks.back().done;
    done(result);
    return queue.runUntil(isSettled);
  }

  void storeKey(runtime::APIKeyProvider provider, const std::string& key,
                const std::string& baseUrl = "") {
    bool done = false;
    apiKeys->setKey(provider, key, [&] {
      apiKeys->setBaseURL(provider, baseUrl, [&] { done = true; });
    });
    (void)queue.runUntil([&done] { return done; });
  }

  std::filesystem::path root;
  runtime::ManualMainQueue queue;
  std::shared_ptr<SwitchableKeychain> keychain;
  std::shared_ptr<agent::AuthStorage> auth;
  std::shared_ptr<runtime::Preferences> preferences;
  std::shared_ptr<runtime::APIKeys> apiKeys;
  std::shared_ptr<runtime::CLIIntegrations> cliIntegrations;
  std::shared_ptr<runtime::ModelCatalog> catalog;
  std::vector<Check> checks;
  int keyChanges = 0;
};

}  // namespace brivel::app::testing
