#pragma once

#include <QLabel>
#include <QString>

namespace brivel::app {

/// A one-line plain-text label that shortens its text to its width with an ellipsis at the
/// chosen place, showing the whole text as its tooltip when shortened.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  [[nodiscard]] const QString& fullText() const noexcept { return fullText_; }

  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateShownText();

  Qt::TextElideMode mode_;
  QString fullText_;
};

}  // namespace brivel::app
