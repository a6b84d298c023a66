#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace brivel::app {

class CLIIntegrationSetupModel;
struct CLIIntegrationSetupState;
class Spinner;

/// The window-modal sheet that walks the user through one command-line tool's login: a
/// disclaimer to accept, then the commands to run and a check that the login is there.
class CLIIntegrationSetupSheet : public QDialog {
 public:
  CLIIntegrationSetupSheet(std::unique_ptr<CLIIntegrationSetupModel> model,
                           QWidget* parent = nullptr);
  ~CLIIntegrationSetupSheet() override;

  [[nodiscard]] CLIIntegrationSetupModel& model() const { return *model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildDisclaimer();
  QWidget* buildSetup();
  QWidget* buildFooter();
  void render(const CLIIntegrationSetupState& state);

  std::unique_ptr<CLIIntegrationSetupModel> model_;
  std::uint64_t stateToken_ = 0;
  QStackedWidget* content_ = nullptr;
  QStackedWidget* footer_ = nullptr;
  QCheckBox* acceptBox_ = nullptr;
  QPushButton* continueButton_ = nullptr;
  QPushButton* verifyButton_ = nullptr;
  Spinner* spinner_ = nullptr;
  QWidget* failureRow_ = nullptr;
  QLabel* failureText_ = nullptr;
};

}  // namespace brivel::app
