#pragma once

#include <QAbstractButton>

namespace brivel::app {

/// The "New Session" row at the top of the sidebar: a symbol, the label and the shortcut's
/// hint, with a rounded fill under the pointer. The whole row takes the click.
class NewSessionRow : public QAbstractButton {
 public:
  explicit NewSessionRow(QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] bool isHovered() const noexcept { return isHovered_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isHovered_ = false;
};

}  // namespace brivel::app
