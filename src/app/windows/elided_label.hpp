#pragma once

#include <QLabel>
#include <QString>

namespace brivel::app {

/// A one-line plain-text label that shortens its text to its width with an ellipsis at the
/// chosen place, showing the whole text as its tooltip when shortened. A text of any length or
/// shape keeps to one line and costs no more than `maxShownUnits` of it to lay out: past that
/// the text is cut at the place of the ellipsis first, and its line breaks show as spaces.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

  /// UTF-16 units of the text that are measured, at most; a screen holds fewer.
  static constexpr qsizetype maxShownUnits = 2'000;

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
  /// `fullText_` within `maxShownUnits`, with its line breaks kept.
  QString boundedText_;
  /// `boundedText_` on one line, as it is drawn before eliding.
  QString lineText_;
};

}  // namespace brivel::app
