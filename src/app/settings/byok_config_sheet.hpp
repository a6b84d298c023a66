#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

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
/// model (shared, so a save in flight outlives a closed sheet) does the work.
class BYOKConfigSheet : public QDialog {
 public:
  BYOKConfigSheet(std::shared_ptr<BYOKConfigSheetModel> model, QWidget* parent = nullptr);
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
  void renderFeedback(const BYOKConfigSheetState& state);
  void renderPreview();
  void showRemoveConfirmation();

  std::shared_ptr<BYOKConfigSheetModel> model_;
  std::uint64_t stateToken_ = 0;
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
