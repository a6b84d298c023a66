#pragma once

#include <QWidget>
#include <functional>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace brivel::app {

/// The Account tab's identity row. While it is a button (signed out, where the app offers a
/// sign-in) a click anywhere on it runs `onClick`, and so do Space and Return while it holds the
/// focus: it is a stop of the Tab chain, as the provider cards are, and a button to assistive
/// technology, which can press it. Otherwise it is plain content. Main thread only.
class IdentityRow : public QWidget {
 public:
  IdentityRow(std::function<void()> onClick, QWidget* parent);

  /// `title` and `subtitle` are what the row shows, for its accessible name and description.
  void setIsButton(bool isButton, const QString& title, const QString& subtitle);
  [[nodiscard]] bool isButton() const noexcept { return isButton_; }
  /// Acts as a click does: runs `onClick` while the row is a button.
  void click();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onClick_;
  bool isButton_ = false;
};

}  // namespace brivel::app
