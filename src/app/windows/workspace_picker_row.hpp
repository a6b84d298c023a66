#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QLabel;

namespace brivel::app {

class ElidedLabel;

/// One row of the welcome screen's list: an icon, the folder's name over its path, and a
/// checkmark when it is the folder in use. The whole padded rectangle takes the click. With no
/// path it is the "Open folder…" row, which is never shown selected.
class WorkspacePickerRow : public QWidget {
 public:
  /// A workspace row.
  WorkspacePickerRow(const std::string& cwd, const std::string& name, bool isDefault,
                     QWidget* parent = nullptr);
  /// The "Open folder…" row.
  explicit WorkspacePickerRow(QWidget* parent = nullptr);

  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const noexcept { return isSelected_; }
  [[nodiscard]] bool isDefault() const noexcept { return isDefault_; }
  [[nodiscard]] const std::string& cwd() const noexcept { return cwd_; }
  void setOnSelect(std::function<void()> onSelect) { onSelect_ = std::move(onSelect); }

  [[nodiscard]] QLabel* nameLabel() const noexcept { return name_; }
  [[nodiscard]] ElidedLabel* pathLabel() const noexcept { return path_; }
  [[nodiscard]] QLabel* checkmark() const noexcept { return checkmark_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build(const QString& name);
  void applyColors();

  std::string cwd_;
  bool isDefault_ = false;
  bool isOpenFolder_ = false;
  bool isSelected_ = false;
  std::function<void()> onSelect_;
  QLabel* icon_ = nullptr;
  QLabel* name_ = nullptr;
  ElidedLabel* path_ = nullptr;
  QLabel* checkmark_ = nullptr;
};

}  // namespace brivel::app
