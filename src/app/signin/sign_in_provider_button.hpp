#pragma once

#include <QAbstractButton>

namespace brivel::app {

class Spinner;

/// One button of the login panel: the provider's mark and "Sign in with …" centred on a
/// rounded bar the panel's width and 40 pixels high, the "LAST USED" badge at its leading edge
/// when this provider signed in last, and a spinner in place of the mark while its sign-in is
/// being started. Main thread.
class SignInProviderButton : public QAbstractButton {
 public:
  /// How the bar is filled: white on black, or the text colour on the text background with a
  /// thin border.
  enum class Look { dark, plain };

  /// Takes ownership of `mark`, a widget of kMarkSize square.
  SignInProviderButton(const QString& title, QWidget* mark, Look look, QWidget* parent = nullptr);

  static constexpr int kHeight = 40;
  static constexpr int kMarkSize = 16;

  void setLastUsed(bool isLastUsed);
  [[nodiscard]] bool isLastUsed() const noexcept { return isLastUsed_; }
  /// Shows the spinner in place of the mark.
  void setSubmitting(bool isSubmitting);
  [[nodiscard]] bool isSubmitting() const noexcept { return isSubmitting_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeMark();
  [[nodiscard]] QFont titleFont() const;

  Look look_;
  QWidget* mark_;
  Spinner* spinner_;
  bool isLastUsed_ = false;
  bool isSubmitting_ = false;
};

}  // namespace brivel::app
