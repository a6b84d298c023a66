#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/settings_services.hpp"
#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/accounts/cli_integration_provider.hpp"

class QLabel;
class QVBoxLayout;

namespace brivel::app {

class BYOKConfigSheet;
class CLIIntegrationSetupSheet;

/// The Providers tab: a card per command-line tool and per key vendor, each showing its state
/// as the services hold it, and the key sheet a card opens. It keeps only which sheet is open;
/// everything else is read back from the services whenever they change.
class ProvidersSettingsView : public QWidget {
 public:
  explicit ProvidersSettingsView(SettingsServices services, QWidget* parent = nullptr);
  ~ProvidersSettingsView() override;

  /// "key.<vendor>" or "integration.<tool>" while a sheet is open.
  [[nodiscard]] std::optional<std::string> activeSheet() const { return activeSheet_; }
  [[nodiscard]] BYOKConfigSheet* keySheet() const;

  [[nodiscard]] CLIIntegrationSetupSheet* integrationSheet() const;

  void openKeySheet(runtime::APIKeyProvider provider);
  void openIntegrationSheet(runtime::CLIIntegrationProvider provider);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  SettingsServices services_;
  QVBoxLayout* integrationRows_ = nullptr;
  QVBoxLayout* keyRows_ = nullptr;
  QLabel* keysFooter_ = nullptr;
  std::optional<std::string> activeSheet_;
  QPointer<BYOKConfigSheet> keySheet_;
  QPointer<CLIIntegrationSetupSheet> integrationSheet_;
  std::vector<std::uint64_t> keyTokens_;
  std::uint64_t cliToken_ = 0;
  std::uint64_t catalogToken_ = 0;
  std::uint64_t lastErrorToken_ = 0;
};

}  // namespace brivel::app
