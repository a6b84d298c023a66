#pragma once

#include <QWidget>

class QToolButton;

namespace brivel::app {

/// One shell command shown for the user to copy, never run: the command on one line in a
/// monospaced font, and a button that puts exactly that text on the clipboard.
class CommandRow : public QWidget {
 public:
  explicit CommandRow(const QString& command, QWidget* parent = nullptr);

  [[nodiscard]] bool isCopied() const noexcept { return isCopied_; }
  void copy();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setCopied(bool isCopied);

  QString command_;
  QToolButton* copyButton_ = nullptr;
  bool isCopied_ = false;
};

}  // namespace brivel::app
