#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace brivel::app {

/// Stands where a session's transcript would be when the session could not start: why, and a
/// button that starts it again. The window keeps the composer below it, with any prompt the
/// failed start handed back. Main thread only.
class SessionStartFailureView : public QWidget {
 public:
  /// `message` is the session's failure as text, shown as typed, never as markup.
  SessionStartFailureView(const QString& message, std::function<void()> onRetry,
                          QWidget* parent = nullptr);

  [[nodiscard]] QLabel* messageLabel() const noexcept { return message_; }
  [[nodiscard]] QPushButton* retryButton() const noexcept { return retry_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QLabel* icon_;
  QLabel* message_;
  QPushButton* retry_;
};

}  // namespace brivel::app
