#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QWidget;

namespace brivel::app {

class BYOKConfigSheetModel;
struct BYOKConfigSheetState;
class Spinner;

/// The window-modal sheet in which the user enters, checks, saves or removes one vendor's API
/// key and its custom endpoint. It shows its model's state and forwards edits and clicks; the
/// model (shared, so a save in flight outlives a closed sheet) does the work. Return saves
/// wherever the focus is, whenever saving is possible; Space works the focused button.
class BYOKConfigSheet : public QDialog {
 public:
  /// `openBrowser` takes the vendor's key page to the user's browser.
  BYOKConfigSheet(std::shared_ptr<BYOKConfigSheetModel> model,
                  std::function<void(const std::string& address)> openBrowser,
                  QWidget* parent = nullptr);
  ~BYOKConfigSheet() override;

  [[nodiscard]] BYOKConfigSheetModel& model() const { return *model_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildForm();
  QWidget* buildFooter();
  void render(const BYOKConfigSheetState& state);
  /// Disables what a running check, save or removal forbids, keeping the focus off the
  /// disabled buttons meanwhile and bringing it back once the work ends.
  void renderBusy(bool isBusy);
  void renderFeedback(const BYOKConfigSheetState& state);
  void renderPreview();
  void showRemoveConfirmation();

  std::shared_ptr<BYOKConfigSheetModel> model_;
  std::function<void(const std::string& address)> openBrowser_;
  std::uint64_t stateToken_ = 0;
  // The button that had the focus when the sheet got busy and disabled it.
  QPointer<QWidget> focusBeforeBusy_;
  QLabel* subtitle_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QToolButton* revealButton_ = nullptr;
  QWidget* feedbackRow_ = nullptr;
  QLabel* feedbackIcon_ = nullptr;
  Spinner* feedbackSpinner_ = nullptr;
  QLabel* feedbackText_ = nullptr;
  QWidget* preview_ = nullptr;
  QLabel* previewTitle_ = nullptr;
  QLabel* previewLine_ = nullptr;
  QPushButton* advancedButton_ = nullptr;
  QWidget* endpointBlock_ = nullptr;
  QLineEdit* baseUrlField_ = nullptr;
  Spinner* busySpinner_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* verifyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QMessageBox* removeConfirmation_ = nullptr;
};

}  // namespace brivel::app
